// The exported C interface: identity exports answer from constants and never
// create the processor; the working exports forward to it.
#include "plugin/iprocessor.h"
#include "plugin/processor.h"

namespace {

constexpr char kPluginName[] = "VN_2122";
constexpr char kPluginType[] = "Processor";
constexpr char kProtocolFormat[] = "JSON";
constexpr char kDescription[] = "Varnel Grouper 2021-22";
constexpr int kVersionMjr = VN_2122_VERSION_MAJOR;
constexpr int kVersionMnr = VN_2122_VERSION_MINOR;
constexpr int kInterfaceVersion = 11;

}  // namespace

extern "C" {

VN_2122_API const char* VN_2122_CALL CS_PluginName(void) { return kPluginName; }
VN_2122_API const char* VN_2122_CALL CS_Description(void) { return kDescription; }
VN_2122_API const char* VN_2122_CALL CS_ProtocolFormat(void) { return kProtocolFormat; }
VN_2122_API int VN_2122_CALL CS_VersionMjr(void) { return kVersionMjr; }
VN_2122_API int VN_2122_CALL CS_VersionMnr(void) { return kVersionMnr; }
VN_2122_API int VN_2122_CALL GetVersion(void) { return kInterfaceVersion; }

VN_2122_API PluginInfo* VN_2122_CALL Info(PluginInfo* info) {
  if (info == nullptr) return nullptr;
  info->VersionMjr = kVersionMjr;
  info->VersionMnr = kVersionMnr;
  info->PluginName = kPluginName;
  info->PluginType = kPluginType;
  info->ProtocolFormat = kProtocolFormat;
  info->Description = kDescription;
  return info;
}

VN_2122_API IProcessor* VN_2122_CALL GetPlugin(void) {
  // Built on first use, once even when threads race here; destroyed when
  // the library is unloaded.
  static vn::Processor processor;
  return &processor;
}

VN_2122_API bool VN_2122_CALL CS_Prepare(const char* dataFolder) { return GetPlugin()->Prepare(dataFolder); }

VN_2122_API unsigned int VN_2122_CALL CS_GetSchema(char* buffer, unsigned int size) {
  return GetPlugin()->GetSchema(buffer, size);
}

VN_2122_API unsigned int VN_2122_CALL CS_Process(const void* reserved, const char* request, char* buffer,
                                           unsigned int size) {
  return GetPlugin()->Process(reserved, request, buffer, size);
}

}  // extern "C"
