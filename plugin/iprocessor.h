// The exported C interface of the plug-in and the abstract IProcessor that
// a host may call through its virtual-function table.
#ifndef VN_PLUGIN_IPROCESSOR_H_
#define VN_PLUGIN_IPROCESSOR_H_

#include <cstdint>

#if defined(_WIN32)
#define VN_EXPORT __declspec(dllexport)
#define VN_CDECL __cdecl
#else
#define VN_EXPORT __attribute__((visibility("default")))
#define VN_CDECL
#endif

#if defined(_WIN32) && !defined(_WIN64) && defined(__GNUC__)
// 32-bit Windows: the host is built by the platform's own compiler, which
// calls members with thiscall and gives a virtual destructor one slot (the
// deleting destructor, taking a flags argument). GCC would give it two, so
// slot 0 is declared explicitly in that form.
#define VN_THISCALL __attribute__((thiscall))
#define VN_HOST_VTABLE_LAYOUT 1
#else
#define VN_THISCALL
#define VN_HOST_VTABLE_LAYOUT 0
#endif

extern "C" {

// Filled by the export Info: six consecutive 32-bit fields.
struct PluginInfo {
  int32_t VersionMjr;
  int32_t VersionMnr;
  const char* PluginName;
  const char* PluginType;
  const char* ProtocolFormat;
  const char* Description;
};

}  // extern "C"

// Slot order: destructor, Process, GetSchema, Prepare.
class IProcessor {
 public:
  IProcessor() = default;
  IProcessor(const IProcessor&) {}
  IProcessor& operator=(const IProcessor&) { return *this; }

#if VN_HOST_VTABLE_LAYOUT
  // Slot 0 as the host's compiler lays it out: the deleting destructor.
  // Bit 0 of `flags` asks for the storage to be freed.
  virtual void* VN_THISCALL DeletingDestructor(unsigned int flags) = 0;
#else
  virtual ~IProcessor() = default;
#endif
  virtual unsigned int VN_THISCALL Process(const void* reserved, const char* request, char* buffer,
                                           unsigned int size) = 0;
  virtual unsigned int VN_THISCALL GetSchema(char* buffer, unsigned int size) = 0;
  virtual bool VN_THISCALL Prepare(const char* dataFolder) = 0;

#if VN_HOST_VTABLE_LAYOUT
 protected:
  ~IProcessor() = default;
#endif
};

extern "C" {
VN_EXPORT const char* VN_CDECL CS_PluginName(void);
VN_EXPORT const char* VN_CDECL CS_Description(void);
VN_EXPORT const char* VN_CDECL CS_ProtocolFormat(void);
VN_EXPORT int VN_CDECL CS_VersionMjr(void);
VN_EXPORT int VN_CDECL CS_VersionMnr(void);
VN_EXPORT int VN_CDECL GetVersion(void);
VN_EXPORT PluginInfo* VN_CDECL Info(PluginInfo* info);
VN_EXPORT IProcessor* VN_CDECL GetPlugin(void);
VN_EXPORT bool VN_CDECL CS_Prepare(const char* dataFolder);
VN_EXPORT unsigned int VN_CDECL CS_GetSchema(char* buffer, unsigned int size);
VN_EXPORT unsigned int VN_CDECL CS_Process(const void* reserved, const char* request, char* buffer,
                                           unsigned int size);
}  // extern "C"

#endif  // VN_PLUGIN_IPROCESSOR_H_
