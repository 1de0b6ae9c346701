// varnel group and varnel schema: the plug-in driven through its exported C
// interface, as a host would drive it.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdio.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plugin/iprocessor.h"
#include "tools/commands.h"

namespace varnel {
namespace {

constexpr unsigned int kFirstBufferSize = 64 * 1024;
constexpr std::size_t kLinesPerJob = 2048;  // lines handed to each thread per batch
constexpr unsigned int kMaxJobs = 256;

void PrintGroupUsage(std::FILE* out) {
  std::fputs(
      "usage: varnel group --data DIR [--jobs N] [--force] [FILE]\n"
      "\n"
      "Prepares the plug-in with the table files of DIR, then reads grouping\n"
      "requests as JSON lines from FILE (standard input without FILE or with\n"
      "\"-\") and writes one reply per request line to standard output, in\n"
      "input order. Blank lines are skipped. A request the plug-in cannot read\n"
      "is answered {} and the run goes on.\n"
      "\n"
      "  --data DIR   the data folder (a trailing separator is added if missing)\n"
      "  --jobs N     group on N threads (default 1); output order is kept\n"
      "  --force      group even when preparation reports a failure\n",
      out);
}

void PrintSchemaUsage(std::FILE* out) {
  std::fputs(
      "usage: varnel schema --data DIR [--force]\n"
      "\n"
      "Prepares the plug-in with the table files of DIR and prints the schema\n"
      "document: the grouping methods with their input and output fields.\n"
      "\n"
      "  --data DIR   the data folder (a trailing separator is added if missing)\n"
      "  --force      print the schema even when preparation reports a failure\n",
      out);
}

struct Options {
  std::string dataFolder;
  std::string file;  // empty: standard input
  unsigned int jobs = 1;
  bool force = false;
  bool help = false;
};

// Parses the arguments; false (after a message) on a usage error.
bool ParseOptions(const char* command, int argc, char** argv, bool takesFile, Options* options) {
  bool haveData = false;
  bool haveFile = false;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      return true;
    }
    if (arg == "--data" || (takesFile && arg == "--jobs")) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "varnel %s: %s needs a value\n", command, argv[i]);
        return false;
      }
      const char* value = argv[++i];
      if (arg == "--data") {
        options->dataFolder = value;
        haveData = true;
      } else {
        char* end = nullptr;
        errno = 0;
        unsigned long jobs = std::strtoul(value, &end, 10);
        if (errno != 0 || end == value || *end != '\0' || jobs == 0 || jobs > kMaxJobs) {
          std::fprintf(stderr, "varnel %s: --jobs takes a number from 1 to %u\n", command, kMaxJobs);
          return false;
        }
        options->jobs = static_cast<unsigned int>(jobs);
      }
    } else if (arg == "--force") {
      options->force = true;
    } else if (takesFile && !haveFile && (arg == "-" || !arg.starts_with("-"))) {
      options->file = arg == "-" ? std::string() : std::string(arg);
      haveFile = true;
    } else {
      std::fprintf(stderr, "varnel %s: unexpected argument '%s'\n", command, argv[i]);
      return false;
    }
  }
  if (!haveData || options->dataFolder.empty()) {
    std::fprintf(stderr, "varnel %s: --data DIR is required\n", command);
    return false;
  }
  // The plug-in appends file names to the folder text as it stands.
  char last = options->dataFolder.back();
  if (last != '/' && last != '\\') options->dataFolder.push_back('/');
  return true;
}

// Prepares the plug-in; false when the run must stop.
bool PrepareData(const char* command, const Options& options) {
  if (CS_Prepare(options.dataFolder.c_str())) return true;
  if (options.force) {
    std::fprintf(stderr,
                 "varnel %s: warning: preparation with '%s' reported a failure; "
                 "going on (--force)\n",
                 command, options.dataFolder.c_str());
    return true;
  }
  std::fprintf(stderr,
               "varnel %s: preparation with the data folder '%s' failed (run 'varnel tables "
               "check %s' to find out why)\n",
               command, options.dataFolder.c_str(), options.dataFolder.c_str());
  return false;
}

// Groups one request, growing `buffer` until the whole reply fits.
// Returns the reply's length (without its NUL).
std::size_t GroupOne(const std::string& request, std::vector<char>& buffer) {
  for (;;) {
    unsigned int size = static_cast<unsigned int>(buffer.size());
    unsigned int result = CS_Process(nullptr, request.c_str(), buffer.data(), size);
    if (result == 0) return 0;  // cannot happen with the buffers used here
    if (result < size) return result - 1;
    buffer.resize(static_cast<std::size_t>(result) + 1);
  }
}

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

// Reads one line without its line feed (and a CR before it). False at the
// end of the input when nothing was read.
class LineReader {
 public:
  explicit LineReader(std::FILE* in) : in_(in) {}
  ~LineReader() { std::free(data_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool Next(std::string* line) {
    ssize_t length = ::getline(&data_, &capacity_, in_);
    if (length < 0) return false;
    std::size_t n = static_cast<std::size_t>(length);
    if (n > 0 && data_[n - 1] == '\n') --n;
    if (n > 0 && data_[n - 1] == '\r') --n;
    line->assign(data_, n);
    return true;
  }

 private:
  std::FILE* in_;
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// Groups a batch of requests on `jobs` threads; replies land at their index.
void GroupBatch(const std::vector<std::string>& requests, std::vector<std::string>& replies,
                unsigned int jobs) {
  replies.resize(requests.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::vector<char> buffer(kFirstBufferSize);
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < requests.size();) {
      std::size_t length = GroupOne(requests[i], buffer);
      replies[i].assign(buffer.data(), length);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(jobs - 1);
  for (unsigned int t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
}

bool WriteReply(const char* data, std::size_t length) {
  return std::fwrite(data, 1, length, stdout) == length && std::fputc('\n', stdout) != EOF;
}

int GroupStream(std::FILE* in, const Options& options) {
  LineReader reader(in);
  std::string line;
  if (options.jobs == 1) {
    std::vector<char> buffer(kFirstBufferSize);
    while (reader.Next(&line)) {
      if (IsBlank(line)) continue;
      std::size_t length = GroupOne(line, buffer);
      if (!WriteReply(buffer.data(), length)) return -1;
    }
    return std::ferror(in) ? 1 : 0;
  }
  std::vector<std::string> requests;
  std::vector<std::string> replies;
  const std::size_t batch = kLinesPerJob * options.jobs;
  bool more = true;
  while (more) {
    requests.clear();
    while (requests.size() < batch && (more = reader.Next(&line))) {
      if (!IsBlank(line)) requests.push_back(line);
    }
    GroupBatch(requests, replies, options.jobs);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (!WriteReply(replies[i].data(), replies[i].size())) return -1;
    }
  }
  return std::ferror(in) ? 1 : 0;
}

}  // namespace

int RunGroup(int argc, char** argv) {
  Options options;
  if (!ParseOptions("group", argc, argv, /*takesFile=*/true, &options)) {
    PrintGroupUsage(stderr);
    return 2;
  }
  if (options.help) {
    PrintGroupUsage(stdout);
    return 0;
  }
  std::FILE* in = stdin;
  if (!options.file.empty()) {
    in = std::fopen(options.file.c_str(), "rb");
    if (in == nullptr) {
      std::fprintf(stderr, "varnel group: cannot open '%s': %s\n", options.file.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  int status = 1;
  if (PrepareData("group", options)) {
    int result = GroupStream(in, options);
    if (result > 0) {
      std::fprintf(stderr, "varnel group: error reading '%s'\n",
                   options.file.empty() ? "standard input" : options.file.c_str());
    } else if (result < 0 || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "varnel group: error writing the replies: %s\n", std::strerror(errno));
      result = 1;
    }
    status = result == 0 ? 0 : 1;
  }
  if (in != stdin) std::fclose(in);
  return status;
}

int RunSchema(int argc, char** argv) {
  Options options;
  if (!ParseOptions("schema", argc, argv, /*takesFile=*/false, &options)) {
    PrintSchemaUsage(stderr);
    return 2;
  }
  if (options.help) {
    PrintSchemaUsage(stdout);
    return 0;
  }
  if (!PrepareData("schema", options)) return 1;
  unsigned int length = CS_GetSchema(nullptr, 0);  // the length, nothing written
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  unsigned int result = CS_GetSchema(buffer.data(), static_cast<unsigned int>(buffer.size()));
  if (result != length + 1 || !WriteReply(buffer.data(), length) || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "varnel schema: error writing the schema\n");
    return 1;
  }
  return 0;
}

}  // namespace varnel
