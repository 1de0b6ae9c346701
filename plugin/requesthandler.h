// Answers one grouping request against a mode registry: read the request,
// dispatch it to the mode it names, write the reply into the host's buffer.
#ifndef VN_PLUGIN_REQUESTHANDLER_H_
#define VN_PLUGIN_REQUESTHANDLER_H_

#include "model/trace.h"
#include "plugin/moderegistry.h"

namespace vn {

// Replies smaller than this are refused before anything is written.
inline constexpr unsigned int kMinReplyBuffer = 256;

inline constexpr char kUnknownModeMessage[] =
    "Unknown grouping method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL";
inline constexpr char kInternalErrorMessage[] = "Internal grouping processor error";

// Contract:
//  - `buffer` null or `size` below kMinReplyBuffer: returns 0, writes nothing.
//  - `request` null, not one JSON text, without "Group", or of the wrong
//    shape (see ReadRequest): the reply "{}" and the result 3.
//  - Otherwise the reply of a known or unknown mode; an unknown mode, a
//    Group that returns false and a Group that throws all add a "PLUGIN"
//    free-text error and write no output fields; after a throw no record
//    reports success.
//  - Result: the ReplyBuffer's final position (reply length plus its NUL
//    when it fitted, else the full length without it, at least `size`).
//  - Reads `registry` and the modes only, so any number of threads may call
//    it at once once preparation is over.
unsigned int HandleRequest(const ModeRegistry& registry, const char* request, char* buffer,
                           unsigned int size);

// The same, with every step of grouping reported to `trace` (when not
// null) and, after grouping, the outcome of the spell and of each episode:
// its HRG, flag and success and, for an error HRG, the errors behind it.
// The reply is the same as without a trace.
unsigned int HandleRequest(const ModeRegistry& registry, const char* request, char* buffer,
                           unsigned int size, TraceSink* trace);

}  // namespace vn

#endif  // VN_PLUGIN_REQUESTHANDLER_H_
