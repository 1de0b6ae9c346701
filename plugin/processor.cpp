#include "plugin/processor.h"

#include <atomic>
#include <string>

#include "plugin/prepareddata.h"

namespace vn {
namespace {

std::atomic<int> instances{0};

}  // namespace

Processor::Processor() : current_(PreparedData::Empty()) {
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
  const std::shared_ptr<const PreparedData> prepared = Current();
  return prepared->Process(request, buffer, size);
}

unsigned int VN_THISCALL Processor::GetSchema(char* buffer, unsigned int size) {
  const std::shared_ptr<const PreparedData> prepared = Current();
  return prepared->Schema(buffer, size);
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
      const std::lock_guard<std::mutex> swap(currentMutex_);
      current_.swap(fresh);  // the old one is freed below, outside the lock, unless a request holds it
      succeeded_ = succeeded_ || prepared;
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
