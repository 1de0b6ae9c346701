// Where the grouping service listens, and whether that address keeps it to
// this machine.
#ifndef VN_TOOLS_SERVE_LISTEN_H_
#define VN_TOOLS_SERVE_LISTEN_H_

#include <optional>
#include <string>
#include <string_view>

namespace varnel::serve {

// By default the service's own address, 127.0.0.1:8122.
struct ListenAddress {
  std::string Host = "127.0.0.1";  // an IPv4 or IPv6 address or a host name, without brackets
  int Port = 8122;                 // 0: any free port, chosen when the socket is bound
};

// Reads "ADDR:PORT": an IPv6 address in brackets ("[::1]:8122"), anything
// else up to the last colon; the port a decimal number from 0 to 65535.
// Nothing when the text is not of that form (an empty address included).
std::optional<ListenAddress> ParseListen(std::string_view text);

// True for addresses that only this machine can reach: 127.0.0.0/8, ::1,
// an IPv4-mapped 127.x address and the name "localhost". Anything else,
// the wildcard addresses and other host names included, is not.
bool IsLoopback(std::string_view host);

}  // namespace varnel::serve

#endif  // VN_TOOLS_SERVE_LISTEN_H_
