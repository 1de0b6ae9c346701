// Requests a second through the grouping service: the admitted-care
// examples posted to /group over a loopback connection that stays open,
// from one client and from four at once. Compare with BM_ProcessApc of
// vn_bench for what HTTP adds to a request.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/serve/grouper.h"
#include "tools/serve/server.h"

namespace {

using varnel::serve::Grouper;
using varnel::serve::Server;
using varnel::serve::ServerOptions;

struct Service {
  Service() : grouper(VN_SAMPLE_DATA_DIR) {
    grouper.Prepare();
    ServerOptions options;
    options.Listen.Host = "127.0.0.1";
    options.Listen.Port = 0;
    options.Jobs = 8;
    options.Log = [](const std::string&) {};
    server = std::make_unique<Server>(grouper, options);
    port = server->Bind();
    thread = std::thread([this] { server->Run(); done = true; });
    std::ifstream in(std::string(VN_SOURCE_DIR) + "examples/apc.jsonl");
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) requests.push_back(line);
    }
  }
  ~Service() {
    while (!done) {
      server->Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread.join();
  }

  Grouper grouper;
  std::unique_ptr<Server> server;
  int port = -1;
  std::atomic<bool> done{false};
  std::thread thread;
  std::vector<std::string> requests;
};

Service& TheService() {
  static Service service;
  return service;
}

void BM_ServeGroupApc(benchmark::State& state) {
  Service& service = TheService();
  httplib::Client client("127.0.0.1", service.port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  std::size_t i = static_cast<std::size_t>(state.thread_index());
  for (auto _ : state) {
    auto res = client.Post("/group", service.requests[i++ % service.requests.size()], "application/json");
    if (!res || res->status != 200) {
      state.SkipWithError("a request failed");
      break;
    }
    benchmark::DoNotOptimize(res->body.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServeGroupApc)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
