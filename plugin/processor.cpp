#include "plugin/processor.h"

#include <atomic>
#include <string>
#include <thread>

#include "plugin/prepareddata.h"
#include "plugin/threadnumber.h"

namespace vn {
namespace {

std::atomic<int> instances{0};

}  // namespace

Processor::Processor() : current_(PreparedData::Empty()), serving_(current_.get()) {
  instances.fetch_add(1, std::memory_order_relaxed);
}

Processor::~Processor() = default;

int Processor::InstanceCount() { return instances.load(std::memory_order_relaxed); }

#if VN_HOST_VTABLE_LAYOUT
void* VN_THISCALL Processor::DeletingDestructor(unsigned int /*flags*/) { return this; }
#endif

unsigned int VN_THISCALL Processor::Process(const void* /*reserved*/, const char* request, char* buffer,
                                            unsigned int size) {
  // Held to the end of the request, even when a new preparation is
  // published meanwhile.
  ReaderSlot* slot = nullptr;
  if (const PreparedData* prepared = Hold(&slot)) {
    const unsigned int result = prepared->Process(request, buffer, size);
    slot->held.store(nullptr, std::memory_order_release);
    return result;
  }
  return Current()->Process(request, buffer, size);
}

unsigned int VN_THISCALL Processor::GetSchema(char* buffer, unsigned int size) {
  ReaderSlot* slot = nullptr;
  if (const PreparedData* prepared = Hold(&slot)) {
    const unsigned int result = prepared->Schema(buffer, size);
    slot->held.store(nullptr, std::memory_order_release);
    return result;
  }
  return Current()->Schema(buffer, size);
}

const PreparedData* Processor::Hold(ReaderSlot** slot) const {
  // Searched from the thread's own, so that threads working at once each
  // write a line of their own.
  const unsigned home = ThreadNumber();
  const PreparedData* prepared = serving_.load(std::memory_order_seq_cst);
  for (std::size_t i = 0; i < kReaderSlots; ++i) {
    ReaderSlot& reader = readers_[(home + i) % kReaderSlots];
    const PreparedData* free = nullptr;
    if (!reader.held.compare_exchange_strong(free, prepared, std::memory_order_seq_cst)) continue;
    // Marked; if Prepare replaced it meanwhile, it may not have seen the
    // mark: take the new one instead, until the mark and the one in force
    // agree. Once they agree, Prepare sees the mark before letting go.
    for (;;) {
      const PreparedData* now = serving_.load(std::memory_order_seq_cst);
      if (now == prepared) break;
      reader.held.store(now, std::memory_order_seq_cst);
      prepared = now;
    }
    *slot = &reader;
    return prepared;
  }
  return nullptr;
}

void Processor::WaitForReaders(const PreparedData* old) const {
  for (const ReaderSlot& reader : readers_) {
    while (reader.held.load(std::memory_order_seq_cst) == old) std::this_thread::yield();
  }
}

bool VN_THISCALL Processor::Prepare(const char* dataFolder) { return Prepare(dataFolder, KeyChoice::Setting()); }

bool Processor::Prepare(const char* dataFolder, const KeyChoice& key) {
  if (dataFolder == nullptr) return false;
  try {
    // Built aside while requests go on with the preparation in force.
    const std::lock_guard<std::mutex> lock(prepareMutex_);
    std::shared_ptr<const PreparedData> fresh = PreparedData::Build(dataFolder, key);
    lastOutcome_ = fresh->Outcome();
    const bool prepared = fresh->Prepared();
    if (prepared || (!succeeded_ && fresh->Outcome().Loaded())) {
      {
        const std::lock_guard<std::mutex> swap(currentMutex_);
        current_.swap(fresh);  // the old one is freed below, outside the lock, unless a request holds it
        serving_.store(current_.get(), std::memory_order_seq_cst);
        succeeded_ = succeeded_ || prepared;
      }
      WaitForReaders(fresh.get());
    }
    return prepared;
  } catch (...) {
    // Out of memory while building aside: the preparation in force stays.
    return false;
  }
}

std::shared_ptr<const PreparedData> Processor::Current() const {
  const std::lock_guard<std::mutex> lock(currentMutex_);
  return current_;
}

PreparationOutcome Processor::LastOutcome() const {
  const std::lock_guard<std::mutex> lock(prepareMutex_);
  return lastOutcome_;
}

}  // namespace vn
