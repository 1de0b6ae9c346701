// A grouping service run inside the test on a free loopback port, over the
// sample data, and the pieces the HTTP tests share.
#ifndef VN_TESTS_SERVE_SERVE_FIXTURE_H_
#define VN_TESTS_SERVE_SERVE_FIXTURE_H_

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/iprocessor.h"
#include "tools/serve/grouper.h"
#include "tools/serve/server.h"

namespace varnel::serve::testing {

// The service's data, prepared once over the sample data; the exported
// plug-in is prepared over the same folder, as the reference its replies
// are compared with.
inline Grouper& SampleGrouper() {
  static Grouper* grouper = [] {
    auto* g = new Grouper(VN_SAMPLE_DATA_DIR);
    g->Prepare();
    CS_Prepare(VN_SAMPLE_DATA_DIR);
    return g;
  }();
  return *grouper;
}

// Log lines the server wrote, kept for inspection.
class LogCapture {
 public:
  std::function<void(const std::string&)> Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// Binds 127.0.0.1 on a port of the system's choosing and serves on a
// thread of its own until destroyed.
class RunningServer {
 public:
  // `configure` changes the default options; the address is always
  // 127.0.0.1 on a free port.
  explicit RunningServer(const std::function<void(ServerOptions&)>& configure = nullptr,
                         Grouper& grouper = SampleGrouper())
      : server_(grouper, Options(configure)) {
    port_ = server_.Bind();
    thread_ = std::thread([this] {
      server_.Run();
      done_ = true;
    });
  }
  ~RunningServer() {
    // Run may not have started listening yet; ask until it has returned.
    while (!done_) {
      server_.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  static ServerOptions Options(const std::function<void(ServerOptions&)>& configure) {
    ServerOptions options;
    if (configure) configure(options);
    options.Listen.Host = "127.0.0.1";
    options.Listen.Port = 0;
    return options;
  }

  Server server_;
  int port_ = -1;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

inline const char* const kExampleModes[] = {"acc", "apc", "em", "nac", "ncc", "nrd", "pcc"};

}  // namespace varnel::serve::testing

#endif  // VN_TESTS_SERVE_SERVE_FIXTURE_H_
