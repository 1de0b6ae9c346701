/*
 * VN_2122: the plug-in's C interface.
 *
 * The eleven exported functions and the record that Info fills, for hosts
 * written in C (C99 or later) or C++. A host either links the library
 * (pkg-config vn_2122, or find_package(VN_2122) and the target
 * VN_2122::ProcessorVN_2122) or loads it at run time and looks the names up.
 *
 *   CS_Prepare(dataFolder)   once, with the folder of the six enciphered
 *                            tables, ending with its path separator
 *   CS_GetSchema(buf, size)  the schema document (JSON)
 *   CS_Process(NULL, request, buf, size)
 *                            one request (JSON) answered into buf
 *
 * Both writers return the reply's length including its terminating NUL; a
 * result at least as large as the buffer means the reply was cut. After
 * CS_Prepare, CS_Process may be called from several threads at once.
 *
 * The processor object that GetPlugin returns is opaque to C; C++ hosts
 * include iprocessor.h for its class.
 */
#ifndef VN_2122_H_
#define VN_2122_H_

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "vn_2122_version.h"

/*
 * VN_2122_API marks the exports: on Windows they are exported while the
 * plug-in itself is built (VN_2122_BUILDING) and imported by hosts that link
 * the DLL; elsewhere they keep default visibility in a library whose other
 * symbols are hidden. VN_2122_CALL is the C calling convention.
 */
#if defined(_WIN32)
#if defined(VN_2122_BUILDING)
#define VN_2122_API __declspec(dllexport)
#else
#define VN_2122_API __declspec(dllimport)
#endif
#define VN_2122_CALL __cdecl
#else
#define VN_2122_API __attribute__((visibility("default")))
#define VN_2122_CALL
#endif

#ifdef __cplusplus
class IProcessor;
extern "C" {
#else
/* Opaque in C: the processor object behind GetPlugin. */
typedef struct IProcessor IProcessor;
#endif

/* Filled by Info: six consecutive fields, the two versions first. */
typedef struct PluginInfo {
  int32_t VersionMjr;
  int32_t VersionMnr;
  const char* PluginName;
  const char* PluginType;
  const char* ProtocolFormat;
  const char* Description;
} PluginInfo;

/* Identity: answered from constants, callable at any time. */
VN_2122_API const char* VN_2122_CALL CS_PluginName(void);
VN_2122_API const char* VN_2122_CALL CS_Description(void);
VN_2122_API const char* VN_2122_CALL CS_ProtocolFormat(void);
VN_2122_API int VN_2122_CALL CS_VersionMjr(void);
VN_2122_API int VN_2122_CALL CS_VersionMnr(void);
/*
 * The interface version. <windows.h> declares a GetVersion of its own, so a
 * Windows host that includes both would not compile: there the declaration
 * is made only for the plug-in itself or when VN_2122_DECLARE_GETVERSION is
 * defined, and other hosts look the export up by name (GetProcAddress) with
 * the type below.
 */
typedef int(VN_2122_CALL* VN_2122_GetVersionFn)(void);
#if !defined(_WIN32) || defined(VN_2122_BUILDING) || defined(VN_2122_DECLARE_GETVERSION)
VN_2122_API int VN_2122_CALL GetVersion(void);
#endif
VN_2122_API PluginInfo* VN_2122_CALL Info(PluginInfo* info);

/* The processor object and the working exports, which forward to it. */
VN_2122_API IProcessor* VN_2122_CALL GetPlugin(void);
VN_2122_API bool VN_2122_CALL CS_Prepare(const char* dataFolder);
VN_2122_API unsigned int VN_2122_CALL CS_GetSchema(char* buffer, unsigned int size);
VN_2122_API unsigned int VN_2122_CALL CS_Process(const void* reserved, const char* request, char* buffer,
                                                 unsigned int size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VN_2122_H_ */
