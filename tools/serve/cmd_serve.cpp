// varnel serve: the grouping service with its page, on this machine unless
// told otherwise.
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/commands.h"
#include "tools/serve/grouper.h"
#include "tools/serve/listen.h"
#include "tools/serve/server.h"
#include "tools/tablekeyoption.h"

namespace varnel {
namespace {

constexpr unsigned int kMaxJobs = 256;

// The token is the first line of the file, without its line end.
bool ReadToken(const std::string& path, std::string* token) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::getline(in, *token);
  if (!token->empty() && token->back() == '\r') token->pop_back();
  return true;
}

}  // namespace

int RunServe(int argc, char** argv) {
  CLI::App app{
      "Serves grouping over HTTP and a page to group records in a browser. Listens on "
      "127.0.0.1:8122 unless --listen names another address; any address that is not "
      "loopback needs --token-file.",
      "varnel serve"};
  std::string dataFolder;
  std::string listenText = "127.0.0.1:8122";
  unsigned int jobs = std::max(2u, std::thread::hardware_concurrency());
  std::string tokenFile, keyFile;
  app.add_option("-d,--data", dataFolder, "the data folder (a trailing separator is added if missing)")
      ->required();
  app.add_option("--key-file", keyFile,
                 "read the table-file key from the first line of FILE, also at each reload (default: "
                 "VN_TABLE_FILE_KEY, else the data folder's TableFileKey.txt)")
      ->type_name("FILE");
  app.add_option("--listen", listenText, "ADDR:PORT to listen on (port 0: any free port)")
      ->capture_default_str();
  app.add_option("-j,--jobs", jobs, "worker threads answering requests")
      ->check(CLI::Range(1u, kMaxJobs))
      ->capture_default_str();
  app.add_option("--token-file", tokenFile,
                 "a file whose first line is the token every API request must bring as "
                 "'Authorization: Bearer <token>'");
  app.footer(
      "Endpoints: GET / (the page), POST /group, GET /schema, GET /health, POST /reload,\n"
      "POST /explain, POST /batch. Each request is logged on standard error on one line.\n"
      "Exit status: 0 stopped by a signal, 1 could not prepare or listen, 2 usage error.");
  try {
    // CLI11 takes the arguments as a vector in reverse order.
    std::vector<std::string> args;
    for (int i = argc - 1; i >= 0; --i) args.emplace_back(argv[i]);
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      std::fputs(app.help().c_str(), stdout);
      return 0;
    }
    std::fprintf(stderr, "varnel serve: %s\nRun 'varnel serve --help' for the options.\n", e.what());
    return 2;
  }

  const auto listen = serve::ParseListen(listenText);
  if (!listen) {
    std::fprintf(stderr, "varnel serve: --listen takes ADDR:PORT, such as 127.0.0.1:8122 or [::1]:8122\n");
    return 2;
  }
  std::string token;
  if (!tokenFile.empty()) {
    if (!ReadToken(tokenFile, &token)) {
      std::fprintf(stderr, "varnel serve: cannot read the token file '%s'\n", tokenFile.c_str());
      return 1;
    }
    if (token.empty()) {
      std::fprintf(stderr, "varnel serve: the token file '%s' has an empty first line\n", tokenFile.c_str());
      return 1;
    }
  } else if (!serve::IsLoopback(listen->Host)) {
    std::fprintf(stderr,
                 "varnel serve: '%s' is not a loopback address; listening there needs "
                 "--token-file FILE\n",
                 listen->Host.c_str());
    return 2;
  }
  if (dataFolder.back() != '/' && dataFolder.back() != '\\') dataFolder.push_back('/');

  // SIGINT and SIGTERM are taken by one thread of their own, so that the
  // server's workers never see them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  serve::Grouper grouper(dataFolder, keyFile);
  if (std::string reason; !grouper.Prepare(&reason)) {
    std::fprintf(stderr, "varnel serve: preparation with the data folder '%s' failed: %s (%s)\n",
                 dataFolder.c_str(), reason.c_str(), CheckHint(dataFolder, keyFile).c_str());
    return 1;
  }
  serve::ServerOptions options;
  options.Listen = *listen;
  options.Jobs = jobs;
  options.Token = token;
  serve::Server server(grouper, std::move(options));
  const int port = server.Bind();
  if (port < 0) {
    std::fprintf(stderr, "varnel serve: cannot listen on %s\n", listenText.c_str());
    return 1;
  }
  const bool bracket = listen->Host.find(':') != std::string::npos;
  std::fprintf(stderr, "varnel serve: listening on http://%s%s%s:%d/\n", bracket ? "[" : "",
               listen->Host.c_str(), bracket ? "]" : "", port);

  std::atomic<bool> finished{false};
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // Run may not be listening yet; ask until it has returned.
    while (!finished.load()) {
      server.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const bool ran = server.Run();
  finished.store(true);
  if (!ran) {
    // The stopper still waits for a signal; send it one.
    pthread_kill(stopper.native_handle(), SIGTERM);
  }
  stopper.join();
  std::fprintf(stderr, "varnel serve: stopped\n");
  return ran ? 0 : 1;
}

}  // namespace varnel
