// The processor object that the export GetPlugin returns, as a C++ host sees
// it: an abstract class called through its virtual-function table. The
// exports themselves and PluginInfo are declared once, in the C header.
#ifndef VN_PLUGIN_IPROCESSOR_H_
#define VN_PLUGIN_IPROCESSOR_H_

// Beside this header both in the source tree and where it is installed.
#include "vn_2122.h"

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

#endif  // VN_PLUGIN_IPROCESSOR_H_
