#include "plugin/processor.h"

#include <atomic>
#include <string>

#include "modes/registry.h"
#include "plugin/preparation.h"
#include "plugin/requesthandler.h"
#include "plugin/schemawriter.h"

namespace vn {
namespace {

std::atomic<int> instances{0};

}  // namespace

Processor::Processor() : data_(std::make_unique<ReferenceData>()), modes_(MakeModeSet()) {
  instances.fetch_add(1, std::memory_order_relaxed);
}

Processor::~Processor() = default;

int Processor::InstanceCount() { return instances.load(std::memory_order_relaxed); }

#if VN_HOST_VTABLE_LAYOUT
void* VN_THISCALL Processor::DeletingDestructor(unsigned int /*flags*/) { return this; }
#endif

unsigned int VN_THISCALL Processor::Process(const void* /*reserved*/, const char* request, char* buffer,
                                            unsigned int size) {
  return HandleRequest(registry_, request, buffer, size);
}

unsigned int VN_THISCALL Processor::GetSchema(char* buffer, unsigned int size) {
  return WriteSchema(registry_, buffer, size);
}

bool VN_THISCALL Processor::Prepare(const char* dataFolder) {
  if (dataFolder == nullptr) return false;
  // Registration order; the registry itself is walked by name.
  std::vector<IModeProcessor*> modes;
  modes.reserve(modes_.size());
  for (const std::unique_ptr<ModeBase>& mode : modes_) modes.push_back(mode.get());
  const std::string folder(dataFolder);
  return PrepareModes([&folder](ReferenceData& data) { return data.Load(folder); }, modes, data_,
                      registry_);
}

}  // namespace vn
