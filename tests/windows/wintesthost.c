/*
 * wintesthost: loads the 32-bit Windows plug-in the way a host application
 * of that platform does and checks what such a host relies on:
 *
 *  - every export resolves by its plain name through GetProcAddress;
 *  - the exports use the C calling convention (the caller removes the
 *    arguments) and the IProcessor members the thiscall convention (this in
 *    ECX, the callee removes the arguments), measured on the stack pointer;
 *  - the identity exports and Info (all six fields);
 *  - preparation with the data folder given on the command line;
 *  - CS_Process and CS_GetSchema round trips through the exports and through
 *    GetPlugin()'s object and its virtual-function table, seen as a table of
 *    thiscall function pointers: slot 0 the deleting destructor, then
 *    Process, GetSchema, Prepare. Both ways must give identical bytes;
 *  - exact replies that need no reference data (unknown grouping method,
 *    malformed request, short buffer, a reply cut at the buffer's end);
 *  - optionally, every request of JSON-lines files against the expected
 *    replies, one reply per line.
 *
 * With --rate THREADS FILE it also measures, after the checks, how many
 * requests a second the DLL answers when THREADS threads each group every
 * request of the JSON-lines FILE through CS_Process at once (a figure, not
 * a check; run it with 1 and with more threads to compare).
 *
 * usage: wintesthost.exe [--dll PATH] [--allow-unprepared] [--rate THREADS FILE]
 *                        DATA_FOLDER [REQUESTS.jsonl EXPECTED.jsonl]...
 *
 * DATA_FOLDER holds the six enciphered tables and their key file; a trailing
 * separator is added when it is missing. Without --dll the DLL is loaded by
 * its module name, that is from the folder of this program. With
 * --allow-unprepared a false result of the preparation is reported but is not
 * a failure (for data folders whose modes cannot all prepare yet).
 *
 * Prints one line per failed check and a summary; the exit status is 0 only
 * when every check passed.
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vn_2122.h>

#define VN_HOST_THISCALL __attribute__((thiscall))

/* The record that Info fills comes from the plug-in's C header, as it does
   for any C host; its layout is what a host of this platform relies on. */
_Static_assert(sizeof(PluginInfo) == 24, "PluginInfo is six 32-bit fields");
_Static_assert(sizeof(void*) == 4, "the test host is a 32-bit program");

/*
 * IProcessor as a host compiled by the platform's own compiler sees it. GCC
 * applies thiscall to C function pointers as well, but warns that it is
 * meant for class members; that warning is silenced for this table alone.
 */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
typedef struct HostProcessor HostProcessor;
typedef struct HostProcessorVtbl {
  void*(VN_HOST_THISCALL* DeletingDestructor)(HostProcessor* self, unsigned int flags);
  unsigned int(VN_HOST_THISCALL* Process)(HostProcessor* self, const void* reserved,
                                          const char* request, char* buffer, unsigned int size);
  unsigned int(VN_HOST_THISCALL* GetSchema)(HostProcessor* self, char* buffer, unsigned int size);
  unsigned char(VN_HOST_THISCALL* Prepare)(HostProcessor* self, const char* dataFolder);
} HostProcessorVtbl;
struct HostProcessor {
  const HostProcessorVtbl* vtbl;
};
#pragma GCC diagnostic pop

/* The exports. bool results are read from their low byte only. */
typedef const char*(__cdecl* TextFn)(void);
typedef int(__cdecl* IntFn)(void);
typedef PluginInfo*(__cdecl* InfoFn)(PluginInfo* info);
typedef HostProcessor*(__cdecl* GetPluginFn)(void);
typedef unsigned char(__cdecl* PrepareFn)(const char* dataFolder);
typedef unsigned int(__cdecl* GetSchemaFn)(char* buffer, unsigned int size);
typedef unsigned int(__cdecl* ProcessFn)(const void* reserved, const char* request, char* buffer,
                                         unsigned int size);

typedef struct Exports {
  TextFn CS_PluginName;
  TextFn CS_Description;
  TextFn CS_ProtocolFormat;
  IntFn CS_VersionMjr;
  IntFn CS_VersionMnr;
  PrepareFn CS_Prepare;
  GetSchemaFn CS_GetSchema;
  ProcessFn CS_Process;
  GetPluginFn GetPlugin;
  IntFn GetVersion;
  InfoFn Info;
} Exports;

/*
 * vn_call_measured(fn, self, args, count, &delta) calls fn with `count`
 * 32-bit stack arguments pushed right to left and ECX = self, removes the
 * arguments as a C-convention caller would, and stores in *delta how far the
 * stack pointer then stands above where it stood before the arguments were
 * pushed: 0 when the callee left the arguments to the caller (cdecl), 4 *
 * count when the callee removed them itself (thiscall, stdcall). The stack is
 * 16-byte aligned at the call. Returns EAX.
 */
uint32_t vn_call_measured(const void* fn, const void* self, const uint32_t* args,
                          uint32_t count, int32_t* delta);
__asm__(
    ".text\n"
    ".globl _vn_call_measured\n"
    "_vn_call_measured:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 16(%ebp), %esi\n"       /* args */
    "  movl 20(%ebp), %ebx\n"       /* count, kept across the call */
    "  leal 0(,%ebx,4), %eax\n"     /* bytes of arguments */
    "  movl %esp, %edx\n"
    "  subl %eax, %edx\n"
    "  andl $-16, %edx\n"
    "  addl %eax, %edx\n"
    "  movl %edx, %esp\n"           /* aligned so that the call sees 16 */
    "  movl %esp, %edi\n"           /* the mark, kept across the call */
    "  movl %ebx, %ecx\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  pushl -4(%esi,%ecx,4)\n"
    "  decl %ecx\n"
    "  jmp 1b\n"
    "2:\n"
    "  movl 12(%ebp), %ecx\n"       /* self */
    "  call *8(%ebp)\n"
    "  leal (%esp,%ebx,4), %ecx\n"  /* as a cdecl caller removes the arguments */
    "  subl %edi, %ecx\n"
    "  movl 24(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

static int g_passed;
static int g_failed;

static void Check(int ok, const char* what) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    printf("FAILED: %s\n", what);
  }
}

static void CheckText(const char* got, const char* want, const char* what) {
  int ok = got != NULL && strcmp(got, want) == 0;
  Check(ok, what);
  if (!ok) printf("  got \"%s\", want \"%s\"\n", got ? got : "(null)", want);
}

static void CheckInt(long long got, long long want, const char* what) {
  Check(got == want, what);
  if (got != want) printf("  got %lld, want %lld\n", got, want);
}

/* Shows where two byte strings first differ, with a little context. */
static void ShowDifference(const char* got, size_t got_len, const char* want, size_t want_len) {
  size_t at = 0;
  while (at < got_len && at < want_len && got[at] == want[at]) ++at;
  size_t from = at > 40 ? at - 40 : 0;
  size_t got_to = got_len < at + 40 ? got_len : at + 40;
  size_t want_to = want_len < at + 40 ? want_len : at + 40;
  printf("  first difference at byte %u (lengths %u and %u)\n", (unsigned)at, (unsigned)got_len,
         (unsigned)want_len);
  printf("  got:  ...%.*s...\n", (int)(got_to - from), got + from);
  printf("  want: ...%.*s...\n", (int)(want_to - from), want + from);
}

static void CheckBytes(const char* got, size_t got_len, const char* want, size_t want_len,
                       const char* what) {
  int ok = got_len == want_len && memcmp(got, want, got_len) == 0;
  Check(ok, what);
  if (!ok) ShowDifference(got, got_len, want, want_len);
}

static void* Allocate(size_t size) {
  void* p = malloc(size);
  if (p == NULL) {
    printf("wintesthost: out of memory\n");
    exit(2);
  }
  return p;
}

/* A reply of Process or GetSchema: the bytes up to the NUL, and the result. */
typedef struct Reply {
  char* text;
  size_t length;
  unsigned int result;
} Reply;

static void FreeReply(Reply* reply) {
  free(reply->text);
  reply->text = NULL;
}

/* Which way a round trip goes: through the exports or the object. */
typedef enum Way { kThroughExports, kThroughObject } Way;

static const Exports* g_exports;
static HostProcessor* g_object;

static unsigned int CallProcess(Way way, const char* request, char* buffer, unsigned int size) {
  if (way == kThroughExports) return g_exports->CS_Process(NULL, request, buffer, size);
  return g_object->vtbl->Process(g_object, NULL, request, buffer, size);
}

static unsigned int CallGetSchema(Way way, char* buffer, unsigned int size) {
  if (way == kThroughExports) return g_exports->CS_GetSchema(buffer, size);
  return g_object->vtbl->GetSchema(g_object, buffer, size);
}

/*
 * Groups one request with a buffer that grows until the reply fits, as a
 * host does: a result at least as large as the buffer means the reply was
 * cut. A result of 0 means the buffer was refused (it never is here).
 */
static Reply ProcessFully(Way way, const char* request) {
  unsigned int size = 4096;
  for (;;) {
    char* buffer = Allocate(size);
    unsigned int result = CallProcess(way, request, buffer, size);
    if (result != 0 && result < size) {
      Reply reply = {buffer, strlen(buffer), result};
      return reply;
    }
    free(buffer);
    if (result == 0) {
      Reply reply = {NULL, 0, 0};
      return reply;
    }
    size = result + 1;
  }
}

/* Fetches the schema: asks for its length, then reads it whole. */
static Reply SchemaFully(Way way) {
  unsigned int needed = CallGetSchema(way, NULL, 0);
  unsigned int size = needed + 1;
  char* buffer = Allocate(size);
  memset(buffer, 'x', size);
  Reply reply = {buffer, 0, CallGetSchema(way, buffer, size)};
  reply.length = strnlen(buffer, size);
  CheckInt(reply.result, (long long)needed + 1, "schema: the result with room is its length + 1");
  CheckInt((long long)reply.length, needed, "schema: the text ends with a NUL after its length");
  return reply;
}

/*
 * Groups a request both ways and checks that the two replies are the same
 * bytes with the same result. Returns the reply through the exports.
 */
static Reply ProcessBothWays(const char* request, const char* what) {
  char label[200];
  Reply by_exports = ProcessFully(kThroughExports, request);
  Reply by_object = ProcessFully(kThroughObject, request);
  snprintf(label, sizeof label, "%s: the same reply through the exports and the object", what);
  CheckBytes(by_object.text ? by_object.text : "", by_object.length,
             by_exports.text ? by_exports.text : "", by_exports.length, label);
  snprintf(label, sizeof label, "%s: the same result through the exports and the object", what);
  CheckInt(by_object.result, by_exports.result, label);
  FreeReply(&by_object);
  return by_exports;
}

static FARPROC Resolve(HMODULE module, const char* name) {
  FARPROC proc = GetProcAddress(module, name);
  char label[120];
  snprintf(label, sizeof label, "export %s resolves by its plain name", name);
  Check(proc != NULL, label);
  return proc;
}

/* Casts through void(*)(void), the one function type that matches all. */
#define VN_RESOLVE(module, exports, name) \
  ((exports)->name = (__typeof__((exports)->name))(void (*)(void))Resolve(module, #name))

static int ResolveAll(HMODULE module, Exports* exports) {
  VN_RESOLVE(module, exports, CS_PluginName);
  VN_RESOLVE(module, exports, CS_Description);
  VN_RESOLVE(module, exports, CS_ProtocolFormat);
  VN_RESOLVE(module, exports, CS_VersionMjr);
  VN_RESOLVE(module, exports, CS_VersionMnr);
  VN_RESOLVE(module, exports, CS_Prepare);
  VN_RESOLVE(module, exports, CS_GetSchema);
  VN_RESOLVE(module, exports, CS_Process);
  VN_RESOLVE(module, exports, GetPlugin);
  VN_RESOLVE(module, exports, GetVersion);
  VN_RESOLVE(module, exports, Info);
  return exports->CS_PluginName && exports->CS_Description && exports->CS_ProtocolFormat &&
         exports->CS_VersionMjr && exports->CS_VersionMnr && exports->CS_Prepare &&
         exports->CS_GetSchema && exports->CS_Process && exports->GetPlugin &&
         exports->GetVersion && exports->Info;
}

/* Info first, before any other export; then the other identity exports. */
static void CheckIdentity(const Exports* exports) {
  PluginInfo info;
  memset(&info, 0xA5, sizeof info);
  Check(exports->Info(&info) == &info, "Info returns the record it was given");
  CheckInt(info.VersionMjr, 1, "Info: VersionMjr");
  CheckInt(info.VersionMnr, 0, "Info: VersionMnr");
  CheckText(info.PluginName, "VN_2122", "Info: PluginName");
  CheckText(info.PluginType, "Processor", "Info: PluginType");
  CheckText(info.ProtocolFormat, "JSON", "Info: ProtocolFormat");
  CheckText(info.Description, "Varnel Grouper 2021-22", "Info: Description");

  CheckText(exports->CS_PluginName(), "VN_2122", "CS_PluginName");
  CheckText(exports->CS_Description(), "Varnel Grouper 2021-22", "CS_Description");
  CheckText(exports->CS_ProtocolFormat(), "JSON", "CS_ProtocolFormat");
  Check(exports->CS_PluginName() == info.PluginName &&
            exports->CS_Description() == info.Description &&
            exports->CS_ProtocolFormat() == info.ProtocolFormat,
        "the identity texts are the constants that Info hands out");
  CheckInt(exports->CS_VersionMjr(), 1, "CS_VersionMjr");
  CheckInt(exports->CS_VersionMnr(), 0, "CS_VersionMnr");
  CheckInt(exports->GetVersion(), 11, "GetVersion");
}

/* Measures the calling conventions of a few exports and of the object. */
static void CheckConventions(const Exports* exports, HostProcessor* object) {
  static const char kRequest[] = "{}";
  char buffer[256];
  int32_t delta = -1;
  PluginInfo info;

  uint32_t info_args[1] = {(uint32_t)(uintptr_t)&info};
  uint32_t got = vn_call_measured((const void*)(uintptr_t)exports->Info, NULL, info_args, 1, &delta);
  Check(got == (uint32_t)(uintptr_t)&info, "Info called by hand returns its record");
  CheckInt(delta, 0, "Info leaves its argument to the caller (cdecl)");

  uint32_t process_args[4] = {0, (uint32_t)(uintptr_t)kRequest, (uint32_t)(uintptr_t)buffer,
                              sizeof buffer};
  got = vn_call_measured((const void*)(uintptr_t)exports->CS_Process, NULL, process_args, 4, &delta);
  CheckInt(got, 3, "CS_Process called by hand answers \"{}\" with 3");
  CheckInt(delta, 0, "CS_Process leaves its four arguments to the caller (cdecl)");

  uint32_t schema_args[2] = {(uint32_t)(uintptr_t)buffer, sizeof buffer};
  (void)vn_call_measured((const void*)(uintptr_t)exports->CS_GetSchema, NULL, schema_args, 2,
                         &delta);
  CheckInt(delta, 0, "CS_GetSchema leaves its two arguments to the caller (cdecl)");

  got = vn_call_measured((const void*)(uintptr_t)object->vtbl->Process, object, process_args, 4,
                         &delta);
  CheckInt(got, 3, "slot 1 (Process) called by hand with this in ECX answers \"{}\" with 3");
  CheckInt(delta, 16, "slot 1 (Process) removes its four arguments itself (thiscall)");

  (void)vn_call_measured((const void*)(uintptr_t)object->vtbl->GetSchema, object, schema_args, 2,
                         &delta);
  CheckInt(delta, 8, "slot 2 (GetSchema) removes its two arguments itself (thiscall)");
}

static const char kUnknownGroupRequest[] =
    "{\"Group\":\"RENAL\",\"Spell\":{\"Id\":\"S1\",\"Episodes\":[{\"Id\":\"E1\"}]}}";
static const char kUnknownGroupReply[] =
    "{\"Success\":false,\"Errors\":[{\"Field\":\"PLUGIN\",\"Message\":\"Unknown grouping "
    "method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL\",\"Value\":\"\",\"Index\":\"\","
    "\"Section\":\"episode\"}],\"Episodes\":[{\"Id\":\"E1\",\"Success\":false}]}";

/* Replies that need no reference data: the same before and after preparing. */
static void CheckFixedReplies(const char* stage) {
  char label[200];
  Reply reply;

  snprintf(label, sizeof label, "%s: unknown grouping method", stage);
  reply = ProcessBothWays(kUnknownGroupRequest, label);
  snprintf(label, sizeof label, "%s: unknown grouping method, exact reply", stage);
  CheckBytes(reply.text ? reply.text : "", reply.length, kUnknownGroupReply,
             sizeof kUnknownGroupReply - 1, label);
  snprintf(label, sizeof label, "%s: unknown grouping method, result counts the NUL", stage);
  CheckInt(reply.result, (long long)sizeof kUnknownGroupReply, label);
  FreeReply(&reply);

  static const char* const kMalformed[] = {"not json", "{\"Spell\":{}}", "[1,2]", ""};
  for (size_t i = 0; i < sizeof kMalformed / sizeof kMalformed[0]; ++i) {
    snprintf(label, sizeof label, "%s: request '%s' is answered \"{}\" with 3", stage,
             kMalformed[i]);
    reply = ProcessBothWays(kMalformed[i], label);
    Check(reply.result == 3 && reply.text && strcmp(reply.text, "{}") == 0, label);
    FreeReply(&reply);
  }
}

/* Buffers below 256 bytes are refused untouched; long replies are cut. */
static void CheckBufferEdges(void) {
  for (int way = kThroughExports; way <= kThroughObject; ++way) {
    const char* name = way == kThroughExports ? "exports" : "object";
    char label[200];
    char buffer[512];

    memset(buffer, '#', sizeof buffer);
    unsigned int result = CallProcess((Way)way, kUnknownGroupRequest, buffer, 255);
    snprintf(label, sizeof label, "%s: a 255-byte buffer gives 0 and stays untouched", name);
    Check(result == 0 && buffer[0] == '#' && buffer[254] == '#', label);

    /* An episode Id of 300 bytes makes the reply longer than 256 bytes. */
    char request[512];
    char id[301];
    memset(id, 'i', 300);
    id[300] = '\0';
    snprintf(request, sizeof request, "{\"Group\":\"RENAL\",\"Spell\":{\"Episodes\":[{\"Id\":\"%s\"}]}}",
             id);
    size_t full = (sizeof kUnknownGroupReply - 1) - strlen("E1") + 300;
    memset(buffer, '#', sizeof buffer);
    result = CallProcess((Way)way, request, buffer, 256);
    snprintf(label, sizeof label, "%s: a cut reply's result is its full length without the NUL",
             name);
    CheckInt(result, (long long)full, label);
    snprintf(label, sizeof label, "%s: a cut reply keeps 255 bytes, then a NUL, and no more",
             name);
    Check(buffer[255] == '\0' && strlen(buffer) == 255 && buffer[256] == '#' &&
              memcmp(buffer, kUnknownGroupReply, 100) == 0,
          label);
  }
}

static void CheckSchema(int prepared) {
  Reply by_exports = SchemaFully(kThroughExports);
  Reply by_object = SchemaFully(kThroughObject);
  CheckBytes(by_object.text, by_object.length, by_exports.text, by_exports.length,
             "schema: the same document through the exports and the object");

  static const char kHead[] =
      "{\"SchemaHeader\":{\"Format\":\"SpellEpisode\",\"Version\":\"1.4\"},"
      "\"SpellEpisode\":{\"Modes\":[";
  Check(by_exports.length >= sizeof kHead - 1 && memcmp(by_exports.text, kHead, sizeof kHead - 1) == 0,
        "schema: starts with its header");
  Check(by_exports.length >= 3 && strcmp(by_exports.text + by_exports.length - 3, "]}}") == 0,
        "schema: ends by closing the modes");

  if (prepared) {
    static const char* const kModes[] = {"APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"};
    const char* from = by_exports.text;
    for (size_t i = 0; i < sizeof kModes / sizeof kModes[0]; ++i) {
      char needle[40];
      char label[80];
      snprintf(needle, sizeof needle, "{\"Name\":\"%s\",\"Description\":", kModes[i]);
      const char* at = from ? strstr(from, needle) : NULL;
      snprintf(label, sizeof label, "schema: mode %s follows in its place", kModes[i]);
      Check(at != NULL, label);
      if (at) from = at + strlen(needle);
    }
  }

  /* A buffer as long as the document holds all of it but the last byte. */
  if (by_exports.length > 0) {
    unsigned int size = (unsigned int)by_exports.length;
    char* buffer = Allocate(size);
    unsigned int result = CallGetSchema(kThroughObject, buffer, size);
    CheckInt(result, size, "schema: a buffer of its exact length gives its length");
    Check(buffer[size - 1] == '\0' && memcmp(buffer, by_exports.text, size - 1) == 0,
          "schema: a buffer of its exact length holds all but the last byte and a NUL");
    free(buffer);
  }
  FreeReply(&by_exports);
  FreeReply(&by_object);
}

/* Reads a whole file; NULL when it cannot be read. */
static char* ReadWholeFile(const char* path, size_t* length) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  size_t capacity = 1 << 16;
  size_t used = 0;
  char* data = Allocate(capacity + 1);
  size_t got;
  while ((got = fread(data + used, 1, capacity - used, file)) > 0) {
    used += got;
    if (used == capacity) {
      capacity *= 2;
      char* bigger = realloc(data, capacity + 1);
      if (bigger == NULL) {
        printf("wintesthost: out of memory\n");
        exit(2);
      }
      data = bigger;
    }
  }
  int failed = ferror(file);
  fclose(file);
  if (failed) {
    free(data);
    return NULL;
  }
  data[used] = '\0';
  *length = used;
  return data;
}

/* Cuts the next line (without its LF and a CR before it) off *cursor. */
static char* NextLine(char** cursor) {
  while (**cursor == '\n' || **cursor == '\r') ++*cursor; /* blank lines are skipped */
  if (**cursor == '\0') return NULL;
  char* line = *cursor;
  char* end = strchr(line, '\n');
  if (end) {
    *cursor = end + 1;
  } else {
    end = line + strlen(line);
    *cursor = end;
  }
  if (end > line && end[-1] == '\r') --end;
  *end = '\0';
  return line;
}

/* Groups every request of a JSON-lines file and compares the replies. */
static void CheckExamples(const char* requests_path, const char* expected_path) {
  size_t length = 0;
  char* requests = ReadWholeFile(requests_path, &length);
  char* expected = ReadWholeFile(expected_path, &length);
  char label[600];
  snprintf(label, sizeof label, "%s and %s can be read", requests_path, expected_path);
  Check(requests != NULL && expected != NULL, label);
  if (requests == NULL || expected == NULL) {
    free(requests);
    free(expected);
    return;
  }
  char* request_cursor = requests;
  char* expected_cursor = expected;
  int line_number = 0;
  for (;;) {
    char* request = NextLine(&request_cursor);
    char* want = NextLine(&expected_cursor);
    if (request == NULL || want == NULL) {
      snprintf(label, sizeof label, "%s: as many expected replies as requests", expected_path);
      Check(request == NULL && want == NULL, label);
      break;
    }
    ++line_number;
    snprintf(label, sizeof label, "%s request %d", requests_path, line_number);
    Reply reply = ProcessBothWays(request, label);
    snprintf(label, sizeof label, "%s request %d: the expected reply", requests_path, line_number);
    CheckBytes(reply.text ? reply.text : "", reply.length, want, strlen(want), label);
    FreeReply(&reply);
  }
  free(requests);
  free(expected);
}

/* The requests one thread of the rate measurement groups. */
typedef struct RateWork {
  char** lines;
  int count;
  char* buffer;
  unsigned int size;
} RateWork;

static DWORD WINAPI RateThread(LPVOID argument) {
  RateWork* work = (RateWork*)argument;
  for (int i = 0; i < work->count; ++i) g_exports->CS_Process(NULL, work->lines[i], work->buffer, work->size);
  return 0;
}

/* Groups every request of `path` on `threads` threads at once, each thread
   all of them, and prints the requests answered a second. */
static void MeasureRate(int threads, const char* path) {
  size_t length = 0;
  char* text = ReadWholeFile(path, &length);
  if (text == NULL) {
    printf("wintesthost: rate: %s cannot be read\n", path);
    return;
  }
  int capacity = 1024, count = 0;
  char** lines = Allocate(sizeof(char*) * (size_t)capacity);
  char* cursor = text;
  for (char* line; (line = NextLine(&cursor)) != NULL;) {
    if (count == capacity) {
      capacity *= 2;
      char** bigger = realloc(lines, sizeof(char*) * (size_t)capacity);
      if (bigger == NULL) {
        printf("wintesthost: out of memory\n");
        exit(2);
      }
      lines = bigger;
    }
    lines[count++] = line;
  }
  RateWork* work = Allocate(sizeof(RateWork) * (size_t)threads);
  HANDLE* handles = Allocate(sizeof(HANDLE) * (size_t)threads);
  const unsigned int size = 1u << 20;
  for (int t = 0; t < threads; ++t) {
    work[t].lines = lines;
    work[t].count = count;
    work[t].size = size;
    work[t].buffer = Allocate(size);
  }
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int t = 0; t < threads; ++t) handles[t] = CreateThread(NULL, 0, RateThread, &work[t], 0, NULL);
  for (int t = 0; t < threads; ++t) {
    if (handles[t] != NULL) {
      WaitForSingleObject(handles[t], INFINITE);
      CloseHandle(handles[t]);
    }
  }
  QueryPerformanceCounter(&stop);
  const double seconds = (double)(stop.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
  printf("wintesthost: rate: %d thread(s), %d requests each, %.3f s, %.0f requests/s\n", threads, count,
         seconds, seconds > 0 ? (double)count * threads / seconds : 0.0);
  for (int t = 0; t < threads; ++t) free(work[t].buffer);
  free(handles);
  free(work);
  free(lines);
  free(text);
}

static void PrintUsage(void) {
  printf(
      "usage: wintesthost.exe [--dll PATH] [--allow-unprepared] [--rate THREADS FILE]\n"
      "                       DATA_FOLDER [REQUESTS.jsonl EXPECTED.jsonl]...\n");
}

int main(int argc, char** argv) {
  const char* dll = "ProcessorVN_2122.dll";
  int allow_unprepared = 0;
  int rate_threads = 0;
  const char* rate_file = NULL;
  int arg = 1;
  for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
    if (strcmp(argv[arg], "--dll") == 0 && arg + 1 < argc) {
      dll = argv[++arg];
    } else if (strcmp(argv[arg], "--allow-unprepared") == 0) {
      allow_unprepared = 1;
    } else if (strcmp(argv[arg], "--rate") == 0 && arg + 2 < argc && atoi(argv[arg + 1]) > 0) {
      rate_threads = atoi(argv[arg + 1]);
      rate_file = argv[arg + 2];
      arg += 2;
    } else {
      PrintUsage();
      return 2;
    }
  }
  if (arg >= argc || (argc - arg - 1) % 2 != 0) {
    PrintUsage();
    return 2;
  }
  size_t folder_length = strlen(argv[arg]);
  char* folder = Allocate(folder_length + 2);
  memcpy(folder, argv[arg], folder_length + 1);
  if (folder_length == 0 || (folder[folder_length - 1] != '\\' && folder[folder_length - 1] != '/')) {
    folder[folder_length] = '\\';
    folder[folder_length + 1] = '\0';
  }

  HMODULE module = LoadLibraryA(dll);
  if (module == NULL) {
    printf("wintesthost: cannot load %s (error %lu)\n", dll, (unsigned long)GetLastError());
    return 1;
  }
  char module_path[MAX_PATH] = "";
  GetModuleFileNameA(module, module_path, sizeof module_path);
  printf("wintesthost: loaded %s\n", module_path);

  Exports exports;
  if (!ResolveAll(module, &exports)) {
    printf("wintesthost: %d passed, %d failed\n", g_passed, g_failed);
    return 1;
  }
  g_exports = &exports;

  CheckIdentity(&exports);

  HostProcessor* object = exports.GetPlugin();
  Check(object != NULL && object->vtbl != NULL, "GetPlugin returns an object with a vtable");
  if (object == NULL || object->vtbl == NULL) {
    printf("wintesthost: %d passed, %d failed\n", g_passed, g_failed);
    return 1;
  }
  Check(exports.GetPlugin() == object, "GetPlugin returns the same object every time");
  g_object = object;

  /* Before preparation the registry is empty: the fixed replies hold. */
  CheckFixedReplies("unprepared");
  CheckConventions(&exports, object);

  unsigned char by_exports = exports.CS_Prepare(folder) & 0xFF;
  unsigned char by_object = object->vtbl->Prepare(object, folder) & 0xFF;
  printf("wintesthost: preparation with %s: %s through the exports, %s through the object\n",
         folder, by_exports ? "true" : "false", by_object ? "true" : "false");
  Check((by_exports != 0) == (by_object != 0),
        "preparation gives the same result through the exports and the object");
  Check(allow_unprepared || by_exports != 0, "preparation with the data folder succeeds");

  CheckFixedReplies("prepared");
  CheckBufferEdges();
  CheckSchema(by_exports != 0);
  for (int i = arg + 1; i + 1 < argc; i += 2) CheckExamples(argv[i], argv[i + 1]);
  if (rate_file != NULL) MeasureRate(rate_threads, rate_file);

  /*
   * A host's delete calls slot 0 with flags 1. The processor lives until the
   * library is unloaded, so it must survive that and go on answering.
   */
  void* returned = object->vtbl->DeletingDestructor(object, 1);
  Check(returned == (void*)object, "slot 0 (deleting destructor) returns the object");
  Reply after = ProcessFully(kThroughObject, kUnknownGroupRequest);
  CheckBytes(after.text ? after.text : "", after.length, kUnknownGroupReply,
             sizeof kUnknownGroupReply - 1, "the object still answers after a host's delete");
  FreeReply(&after);

  Check(FreeLibrary(module) != 0, "the library unloads");
  free(folder);

  printf("wintesthost: %d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
