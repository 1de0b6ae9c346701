// The single plug-in object behind the exports: it owns the reference data,
// one object of each registered mode (modes/registry.h) and the lookup of
// the modes by name.
#ifndef VN_PLUGIN_PROCESSOR_H_
#define VN_PLUGIN_PROCESSOR_H_

#include <memory>

#include <vector>

#include "modes/modekit.h"
#include "plugin/iprocessor.h"
#include "plugin/moderegistry.h"
#include "refdata/referencedata.h"

namespace vn {

// Contract:
//  - Exactly one lives per loaded library, in static storage inside the
//    export GetPlugin; it is built empty (nothing loaded, no mode
//    registered) and destroyed when the library is unloaded.
//  - Prepare loads the six table files of a data folder (a path prefix
//    ending with its separator) into fresh tables and switches to them
//    only when they loaded; then the modes are registered in the
//    registry's order and prepared in ascending order of name. A failed
//    load leaves the earlier tables, bindings and registry in force.
//    Returns true when the load and every mode's preparation succeeded.
//  - Process answers one request (see HandleRequest); GetSchema writes the
//    schema (see WriteSchema). After preparation both only read the object,
//    so any number of threads may call them at once. Prepare must not run
//    at the same time as anything else.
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

  const ModeRegistry& Registry() const { return registry_; }
  const ReferenceData& Data() const { return *data_; }

  // How many Processor objects have been built in this library (for the
  // once-only construction; 0 or 1).
  static int InstanceCount();

 private:
  std::unique_ptr<ReferenceData> data_;
  std::vector<std::unique_ptr<ModeBase>> modes_;  // in registration order
  ModeRegistry registry_;
};

}  // namespace vn

#endif  // VN_PLUGIN_PROCESSOR_H_
