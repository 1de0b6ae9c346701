// The single plug-in object behind the exports: it serves requests and
// schema calls from the preparation in force (plugin/prepareddata.h) and
// replaces it when the host prepares again.
#ifndef VN_PLUGIN_PROCESSOR_H_
#define VN_PLUGIN_PROCESSOR_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "plugin/iprocessor.h"
#include "plugin/moderegistry.h"
#include "plugin/prepareddata.h"
#include "refdata/referencedata.h"

namespace vn {

// Contract:
//  - Exactly one lives per loaded library, in static storage inside the
//    export GetPlugin; it is built serving an empty preparation (nothing
//    loaded, no mode registered) and destroyed when the library is
//    unloaded.
//  - Prepare builds a new preparation aside (PreparedData::Build) and
//    publishes it atomically when it succeeded; until one has succeeded, a
//    new one whose tables loaded is published too (its modes registered in
//    their failed states). Otherwise the preparation in force keeps
//    serving, untouched. Returns true when the load and every mode's
//    preparation succeeded. Calls of Prepare from several threads run one
//    after the other.
//  - Process answers one request (see HandleRequest) and GetSchema writes
//    the schema (see WriteSchema), each with the preparation in force when
//    it started, which lives until its last such call has ended; so any
//    number of threads may call them at once, also while Prepare runs.
//    They take no lock and change no count shared between threads: each
//    call marks the preparation it uses in a reader slot of its own
//    (falling back on Current() when every slot is taken), and Prepare
//    lets go of a replaced preparation only once no slot marks it.
class Processor final : public IProcessor {
 public:
  Processor();
  ~Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

#if VN_HOST_VTABLE_LAYOUT
  // A host's delete lands here. The object lives in static storage until
  // the library is unloaded, so nothing is destroyed or freed.
  void* VN_THISCALL DeletingDestructor(unsigned int flags) override;
#endif
  unsigned int VN_THISCALL Process(const void* reserved, const char* request, char* buffer,
                                   unsigned int size) override;
  unsigned int VN_THISCALL GetSchema(char* buffer, unsigned int size) override;
  bool VN_THISCALL Prepare(const char* dataFolder) override;
  // The same with the key `key` stands for (the export uses the setting).
  bool Prepare(const char* dataFolder, const KeyChoice& key);

  // The preparation in force, for as long as the caller holds it: its
  // tables and modes stay valid through it even when Prepare publishes a
  // new one meanwhile.
  std::shared_ptr<const PreparedData> Current() const;
  // The outcome of the last Prepare (published or not).
  PreparationOutcome LastOutcome() const;

  // How many Processor objects have been built in this library (for the
  // once-only construction; 0 or 1).
  static int InstanceCount();

 private:
  // One reader slot: the preparation a call in progress uses, or null. On
  // a cache line of its own, since its call writes it twice.
  struct alignas(64) ReaderSlot {
    std::atomic<const PreparedData*> held{nullptr};
  };
  static constexpr std::size_t kReaderSlots = 64;

  // Marks the preparation in force in a free slot (searched from the
  // calling thread's own) and returns it with *slot; null when every slot
  // is taken.
  const PreparedData* Hold(ReaderSlot** slot) const;
  // Returns once no call uses `old` through a slot any more.
  void WaitForReaders(const PreparedData* old) const;

  // Held only to copy or replace the pointer: a request never waits for a
  // preparation being built. (A mutex rather than the atomic shared_ptr,
  // whose lock bit the thread sanitizer cannot follow.)
  mutable std::mutex currentMutex_;
  std::shared_ptr<const PreparedData> current_;
  mutable std::mutex prepareMutex_;  // one Prepare at a time; guards the two below
  bool succeeded_ = false;           // a preparation has succeeded and is in force
  PreparationOutcome lastOutcome_;
  // current_.get(), read by every call: on a line that only Prepare writes.
  alignas(64) std::atomic<const PreparedData*> serving_{nullptr};
  mutable std::array<ReaderSlot, kReaderSlots> readers_;
};

}  // namespace vn

#endif  // VN_PLUGIN_PROCESSOR_H_
