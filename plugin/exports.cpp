// The exported C interface: identity exports answer from constants and never
// create the processor; the working exports forward to it.
#include "plugin/iprocessor.h"
#include "plugin/processor.h"

namespace {

constexpr char kPluginName[] = "VN_2122";
constexpr char kPluginType[] = "Processor";
constexpr char kProtocolFormat[] = "JSON";
constexpr char kDescription[] = "Varnel Grouper 2021-22";
constexpr int kVersionMjr = 1;
constexpr int kVersionMnr = 0;
constexpr int kInterfaceVersion = 11;

}  // namespace

extern "C" {

VN_EXPORT const char* VN_CDECL CS_PluginName(void) { return kPluginName; }
VN_EXPORT const char* VN_CDECL CS_Description(void) { return kDescription; }
VN_EXPORT const char* VN_CDECL CS_ProtocolFormat(void) { return kProtocolFormat; }
VN_EXPORT int VN_CDECL CS_VersionMjr(void) { return kVersionMjr; }
VN_EXPORT int VN_CDECL CS_VersionMnr(void) { return kVersionMnr; }
VN_EXPORT int VN_CDECL GetVersion(void) { return kInterfaceVersion; }

VN_EXPORT PluginInfo* VN_CDECL Info(PluginInfo* info) {
  if (info == nullptr) return nullptr;
  info->VersionMjr = kVersionMjr;
  info->VersionMnr = kVersionMnr;
  info->PluginName = kPluginName;
  info->PluginType = kPluginType;
  info->ProtocolFormat = kProtocolFormat;
  info->Description = kDescription;
  return info;
}

VN_EXPORT IProcessor* VN_CDECL GetPlugin(void) {
  // Built on first use, once even when threads race here; destroyed when
  // the library is unloaded.
  static vn::Processor processor;
  return &processor;
}

VN_EXPORT bool VN_CDECL CS_Prepare(const char* dataFolder) { return GetPlugin()->Prepare(dataFolder); }

VN_EXPORT unsigned int VN_CDECL CS_GetSchema(char* buffer, unsigned int size) {
  return GetPlugin()->GetSchema(buffer, size);
}

VN_EXPORT unsigned int VN_CDECL CS_Process(const void* reserved, const char* request, char* buffer,
                                           unsigned int size) {
  return GetPlugin()->Process(reserved, request, buffer, size);
}

}  // extern "C"
