// Answers one grouping request against a mode registry: read the request,
// dispatch it to the mode it names, write the reply into the host's buffer.
#ifndef VN_PLUGIN_REQUESTHANDLER_H_
#define VN_PLUGIN_REQUESTHANDLER_H_

#include <cstddef>

#include "model/trace.h"
#include "plugin/moderegistry.h"

namespace vn {

// Replies smaller than this are refused before anything is written.
inline constexpr unsigned int kMinReplyBuffer = 256;


// The longest request answered, in bytes without its NUL: 64 MiB unless
// the environment variable VN_MAX_REQUEST_BYTES holds another positive
// number of bytes when the first request of the process is answered. A
// request costs several times its length in memory; the limit keeps any
// request within a 32-bit address space.
inline constexpr std::size_t kDefaultMaxRequestBytes = std::size_t{64} << 20;
inline constexpr const char* kMaxRequestBytesVariable = "VN_MAX_REQUEST_BYTES";
std::size_t MaxRequestBytes();

// Contract:
//  - `buffer` null or `size` below kMinReplyBuffer: returns 0, writes nothing.
//  - `request` null, longer than MaxRequestBytes() (found without reading
//    beyond the limit), not one JSON text, without "Group", or of the wrong
//    shape (see ReadRequest): the reply "{}" and the result 3.
//  - A reply too long for the result to state: "{}" and the result 3.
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
// its HRG, flag and success, and the errors it reports. The reply is the
// same as without a trace.
unsigned int HandleRequest(const ModeRegistry& registry, const char* request, char* buffer,
                           unsigned int size, TraceSink* trace);

}  // namespace vn

#endif  // VN_PLUGIN_REQUESTHANDLER_H_
