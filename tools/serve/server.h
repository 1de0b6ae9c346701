// The HTTP face of the grouping service: the API endpoints and the page.
//
// Endpoints (every reply of the API is JSON; errors are {"error":"..."}
// with a message for the user, never a stack, a path or the token):
//   GET  /         the page (with /page.js and /page.css), no token needed
//   POST /group    a request as the plug-in takes it; the reply exactly as
//                  CS_Process writes it, `{}` for a body it cannot read
//   GET  /schema   the schema document
//   GET  /health   version, data fingerprint, modes prepared
//   POST /reload   re-prepare from the data folder
//   POST /explain  the explanation of one request (when built in)
//   POST /batch    a CSV extract grouped into flat tables (when built in)
//
// Safety: with a token set, every API request needs the header
// "Authorization: Bearer <token>" (compared in constant time) or gets 401;
// bodies over the limits get 413 before they are read; reads and writes
// time out; every request is logged on one line, never its body or headers.
#ifndef VN_TOOLS_SERVE_SERVER_H_
#define VN_TOOLS_SERVE_SERVER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "tools/serve/grouper.h"
#include "tools/serve/listen.h"

namespace varnel::serve {

inline constexpr std::size_t kBatchBodyLimit = std::size_t{256} << 20;

// The largest request body /group takes: the plug-in's own request limit
// (VN_MAX_REQUEST_BYTES), so that 413 and the plug-in agree.
std::size_t GroupBodyLimit();

struct ServerOptions {
  ListenAddress Listen;
  unsigned int Jobs = 4;                 // worker threads
  std::string Token{};                   // empty: no token asked for
  std::size_t GroupLimit = GroupBodyLimit();
  std::size_t BatchLimit = kBatchBodyLimit;
  int ReadTimeoutSeconds = 10;           // a stalled client is cut off after this
  int WriteTimeoutSeconds = 10;
  int KeepAliveSeconds = 5;
  // Receives each log line without its line end; null: standard error.
  std::function<void(const std::string&)> Log{};
};

class Server {
 public:
  Server(Grouper& grouper, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listening socket. Returns the port bound (the chosen one when
  // the options ask for port 0), or -1 when the address cannot be bound.
  int Bind();
  // Serves until Stop; false when the server could not run.
  // REQUIRES: Bind() succeeded.
  bool Run();
  // Makes a running Run return; safe from any thread. No effect before Run
  // has started listening.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when `given` equals `expected`; the time taken depends on the
// length of `given` only, not on where the texts differ.
bool TokenMatches(const std::string& given, const std::string& expected);

}  // namespace varnel::serve

#endif  // VN_TOOLS_SERVE_SERVER_H_
