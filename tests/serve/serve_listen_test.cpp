// Where the service may listen, and how varnel serve refuses what is not
// safe before it binds anything.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/serve/listen.h"

namespace varnel::serve {
namespace {

TEST(ServeListen, ParsesAddressAndPort) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"127.0.0.1:8122", true, "127.0.0.1", 8122},
      {"[::1]:8122", true, "::1", 8122},
      {"0.0.0.0:0", true, "0.0.0.0", 0},
      {"localhost:65535", true, "localhost", 65535},
      {"[fe80::1]:80", true, "fe80::1", 80},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {":8122", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {"::1:8122", false, "", 0},       // IPv6 needs its brackets
      {"[::1]8122", false, "", 0},
      {"[::1]", false, "", 0},
      {"127.0.0.1:81a2", false, "", 0},
      {"127.0.0.1:-1", false, "", 0},
      {"127.0.0.1:008122", false, "", 0},  // six digits
  };
  for (const auto& c : cases) {
    const auto parsed = ParseListen(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(parsed->Host, c.host) << c.text;
    EXPECT_EQ(parsed->Port, c.port) << c.text;
  }
}

TEST(ServeListen, KnowsWhichAddressesStayOnThisMachine) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},        {"127.255.0.9", true},      {"::1", true},
      {"::ffff:127.0.0.1", true}, {"localhost", true},        {"0.0.0.0", false},
      {"::", false},              {"128.0.0.1", false},       {"126.255.255.255", false},
      {"192.168.1.10", false},    {"::ffff:10.0.0.1", false}, {"::2", false},
      {"example.org", false},     {"localhost.", false},      {"127.0.0.1.nip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopback(c.host), c.loopback) << c.host;
}

// Runs varnel with `arguments`; the exit status, and what it wrote on
// standard error in `err`.
int RunVarnel(const std::string& arguments, std::string* err) {
  const std::string command = std::string(VN_VARNEL_PATH) + " " + arguments + " 2>&1 >/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char chunk[512];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) err->append(chunk, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each of these stops before the data is prepared or a socket is bound.
TEST(ServeCommand, RefusesUnsafeOrMalformedOptions) {
  const std::string data = std::string("--data ") + VN_SAMPLE_DATA_DIR;
  const struct {
    std::string arguments;
    int status;
    const char* says;
  } cases[] = {
      {"serve " + data + " --listen 0.0.0.0:0", 2, "--token-file"},
      {"serve " + data + " --listen [::]:0", 2, "--token-file"},
      {"serve " + data + " --listen 127.0.0.1", 2, "ADDR:PORT"},
      {"serve " + data + " --jobs 0", 2, "--jobs"},
      {"serve --listen 127.0.0.1:0", 2, "--data"},
      {"serve " + data + " --listen 127.0.0.1:0 --token-file /nonexistent/token", 1, "token file"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(RunVarnel(c.arguments, &err), c.status) << c.arguments << "\n" << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.arguments << "\n" << err;
  }
  std::string help;
  EXPECT_EQ(RunVarnel("serve --help", &help), 0);
}

}  // namespace
}  // namespace varnel::serve
