#include "tools/serve/server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>
#include <utility>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "plugin/iprocessor.h"
#include "plugin/requesthandler.h"
#include "plugin/version.h"
#include "tools/serve/endpoints.h"
#include "tools/serve/pageassets.h"

namespace varnel::serve {
namespace {

using Clock = std::chrono::steady_clock;

// Endpoints that take no body worth the name (/reload, the GETs).
constexpr std::size_t kSmallBodyLimit = 64 * 1024;
constexpr std::size_t kLoggedPathLength = 200;
constexpr std::size_t kKeepAliveRequests = 1000;

// The page may load only its own files and talk only to this server.
constexpr char kPagePolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data: blob:; form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

// When the request on this worker thread started; set before routing.
thread_local Clock::time_point requestStart{};

bool IsPagePath(const std::string& path) {
  for (const PageAsset& asset : PageAssets()) {
    if (asset.Path == path) return true;
  }
  return false;
}

std::size_t BodyLimitFor(const ServerOptions& options, const std::string& path) {
  if (path == "/group" || path == "/explain") return options.GroupLimit;
  if (path == "/batch") return options.BatchLimit;
  return kSmallBodyLimit;
}

// The declared body length; -1 when absent or not a plain number.
long long DeclaredLength(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return -1;
  const std::string text = req.get_header_value("Content-Length");
  if (text.empty() || text.size() > 18) return -1;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

void SetJson(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

void SetError(httplib::Response& res, int status, const std::string& message) {
  SetJson(res, status, ErrorJson(message));
}

// The message for a failure that httplib detects before any endpoint runs.
std::string FailureMessage(int status) {
  switch (status) {
    case 400: return "the request could not be read as HTTP";
    case 404: return "no such endpoint (see GET /health, GET /schema, POST /group)";
    case 405: return "this endpoint does not take that method";
    case 413: return "the request body is too large";
    case 414: return "the request line is too long";
    case 416: return "the range asked for is not available";
    default: return "the request failed with status " + std::to_string(status);
  }
}

std::string TooLargeMessage(const std::string& path, std::size_t limit) {
  return "the request body is too large: " + path + " takes at most " + std::to_string(limit) +
         " bytes";
}

// The path as logged: printable ASCII only, so that a client cannot forge
// log lines, and cut short.
std::string LoggedPath(const std::string& path) {
  if (path.empty()) return "-";  // a request line that could not be read
  std::string text;
  text.reserve(std::min(path.size(), kLoggedPathLength));
  for (char c : path) {
    if (text.size() == kLoggedPathLength) {
      text += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(byte >= 0x20 && byte < 0x7f ? c : '?');
  }
  return text;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string HealthJson(const DataState& state) {
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> out(text);
  out.StartObject();
  out.Key("Name");
  out.String(CS_PluginName());
  out.Key("Description");
  out.String(CS_Description());
  out.Key("Version");
  const std::string version = std::to_string(CS_VersionMjr()) + "." + std::to_string(CS_VersionMnr());
  out.String(version.c_str());
  out.Key("Build");
  out.String(vn::BuildDescription().data(), static_cast<rapidjson::SizeType>(vn::BuildDescription().size()));
  out.Key("Prepared");
  out.Bool(state.Prepared);
  out.Key("Preparations");
  out.Uint64(state.Preparations);
  if (!state.Fingerprint.empty()) {
    out.Key("DataFingerprint");
    out.String(state.Fingerprint.c_str());
  }
  out.Key("Modes");
  out.StartArray();
  for (const std::string& mode : state.Modes) out.String(mode.c_str());
  out.EndArray();
  out.Key("ModesPrepared");
  out.StartObject();
  for (std::size_t i = 0; i < state.Modes.size(); ++i) {
    out.Key(state.Modes[i].c_str());
    out.Bool(i < state.ModePrepared.size() && state.ModePrepared[i]);
  }
  out.EndObject();
  out.Key("Explain");
  out.Bool(ExplainEndpoint::Available());
  out.Key("Batch");
  out.Bool(BatchEndpoint::Available());
  out.EndObject();
  return std::string(text.GetString(), text.GetSize());
}

void StderrLog(const std::string& line) {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

std::size_t GroupBodyLimit() { return vn::MaxRequestBytes(); }

bool TokenMatches(const std::string& given, const std::string& expected) {
  // Every byte of `given` is compared, against `expected` repeated, so the
  // time says nothing about how much of the token was right.
  if (expected.empty()) return false;
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
  }
  return difference == 0;
}

struct Server::Impl {
  Impl(Grouper& g, ServerOptions o) : grouper(g), options(std::move(o)) {
    if (!options.Log) options.Log = StderrLog;
  }

  void Install();
  httplib::Server::HandlerResponse Admit(const httplib::Request& req, httplib::Response& res);
  void Log(const httplib::Request& req, const httplib::Response& res);

  Grouper& grouper;
  ServerOptions options;
  httplib::Server http;
  int port = -1;
};

httplib::Server::HandlerResponse Server::Impl::Admit(const httplib::Request& req,
                                                     httplib::Response& res) {
  using Result = httplib::Server::HandlerResponse;
  requestStart = Clock::now();
  if (!options.Token.empty() && !IsPagePath(req.path)) {
    static constexpr std::string_view kScheme = "Bearer ";
    const std::string header = req.get_header_value("Authorization");
    const bool bearer = header.size() > kScheme.size() && header.starts_with(kScheme);
    if (!bearer || !TokenMatches(header.substr(kScheme.size()), options.Token)) {
      res.set_header("WWW-Authenticate", "Bearer");
      // The body of a refused request is not read; the connection goes.
      res.set_header("Connection", "close");
      SetError(res, 401, "this server needs the header \"Authorization: Bearer <token>\" with its token");
      return Result::Handled;
    }
  }
  const std::size_t limit = BodyLimitFor(options, req.path);
  const long long declared = DeclaredLength(req);
  if (declared >= 0 && static_cast<unsigned long long>(declared) > limit) {
    res.set_header("Connection", "close");
    SetError(res, 413, TooLargeMessage(req.path, limit));
    return Result::Handled;
  }
  return Result::Unhandled;
}

void Server::Impl::Log(const httplib::Request& req, const httplib::Response& res) {
  std::string ms = "-";
  if (requestStart != Clock::time_point{}) {
    const double elapsed =
        std::chrono::duration<double, std::milli>(Clock::now() - requestStart).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", elapsed);
    ms = text;
    requestStart = Clock::time_point{};
  }
  options.Log(UtcNow() + " " + LoggedPath(req.method) + " " + LoggedPath(req.path) + " " +
              std::to_string(res.status) + " " + std::to_string(res.body.size()) + " " + ms + "ms");
}

void Server::Impl::Install() {
  const unsigned int jobs = std::max(1u, options.Jobs);
  http.new_task_queue = [jobs] { return new httplib::ThreadPool(jobs); };
  // Headers and body leave in separate writes; without this, each reply
  // waits for the client's delayed acknowledgement.
  http.set_tcp_nodelay(true);
  http.set_read_timeout(options.ReadTimeoutSeconds, 0);
  http.set_write_timeout(options.WriteTimeoutSeconds, 0);
  http.set_keep_alive_timeout(options.KeepAliveSeconds);
  http.set_keep_alive_max_count(kKeepAliveRequests);
  http.set_payload_max_length(std::max({options.GroupLimit, options.BatchLimit, kSmallBodyLimit}));

  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return Admit(req, res);
  });
  http.set_logger([this](const httplib::Request& req, const httplib::Response& res) { Log(req, res); });
  // A reply of its own for every failure httplib answers itself (404, 413
  // after a chunked body, 400...): JSON with a message.
  http.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        SetError(res, res.status, FailureMessage(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    SetError(res, 500, "the server could not answer this request");
  });

  for (const PageAsset& asset : PageAssets()) {
    http.Get(std::string(asset.Path), [&asset](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy", kPagePolicy);
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Cache-Control", "no-cache");
      res.set_content(asset.Body.data(), asset.Body.size(), std::string(asset.ContentType).c_str());
    });
  }

  http.Post("/group", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.body.size() > options.GroupLimit) {
      SetError(res, 413, TooLargeMessage(req.path, options.GroupLimit));
      return;
    }
    SetJson(res, 200, grouper.Group(req.body));
  });
  http.Get("/schema", [this](const httplib::Request&, httplib::Response& res) {
    std::string schema = grouper.Schema();
    if (schema.empty()) {
      SetError(res, 503, "no schema: the data folder has not prepared");
      return;
    }
    SetJson(res, 200, schema);
  });
  http.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
    SetJson(res, 200, HealthJson(grouper.State()));
  });
  // /reload takes no body: its reader is never called, so a POST without a
  // Content-Length is answered at once instead of read to its end.
  http.Post("/reload", [this](const httplib::Request&, httplib::Response& res,
                              const httplib::ContentReader&) {
    std::string reason;
    const bool prepared = grouper.Prepare(&reason);
    if (!prepared) {
      // The path of the folder stays out of the reply; the server's log
      // says what failed (never the key), as does `varnel tables check`.
      options.Log(UtcNow() + " reload failed: " + reason);
      SetError(res, 500,
               "the data folder did not prepare (run 'varnel tables check' on it); the "
               "grouping methods that prepared before stay in use");
      return;
    }
    SetJson(res, 200, HealthJson(grouper.State()));
  });
  http.Post("/explain", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.body.size() > options.GroupLimit) {
      SetError(res, 413, TooLargeMessage(req.path, options.GroupLimit));
      return;
    }
    EndpointReply reply = ExplainEndpoint::Handle(grouper, req.body);
    res.status = reply.Status;
    res.set_content(std::move(reply.Body), reply.ContentType.c_str());
  });
  // The extract is the body (text/csv), or the part "extract" of a form
  // with an optional part "columns", the column map.
  http.Post("/batch", [this](const httplib::Request& req, httplib::Response& res) {
    BatchInput input;
    input.Mode = req.get_param_value("mode");
    input.WantZip = req.get_header_value("Accept").find("application/zip") != std::string::npos;
    input.Jobs = options.Jobs;
    httplib::MultipartFormData extract, columns;
    if (req.is_multipart_form_data()) {
      if (!req.has_file("extract")) {
        SetError(res, 400, "the form has no part named \"extract\" holding the CSV extract");
        return;
      }
      extract = req.get_file_value("extract");
      if (req.has_file("columns")) columns = req.get_file_value("columns");
      input.Extract = extract.content;
      input.ColumnMap = columns.content;
    } else {
      input.Extract = req.body;
    }
    EndpointReply reply = BatchEndpoint::Handle(grouper, input);
    res.status = reply.Status;
    if (reply.ContentType == "application/zip") {
      res.set_header("Content-Disposition", "attachment; filename=\"tables.zip\"");
    }
    res.set_content(std::move(reply.Body), reply.ContentType.c_str());
  });
}

Server::Server(Grouper& grouper, ServerOptions options)
    : impl_(std::make_unique<Impl>(grouper, std::move(options))) {
  impl_->Install();
}

Server::~Server() = default;

int Server::Bind() {
  const std::string& host = impl_->options.Listen.Host;
  if (impl_->options.Listen.Port == 0) {
    impl_->port = impl_->http.bind_to_any_port(host);
  } else {
    impl_->port = impl_->http.bind_to_port(host, impl_->options.Listen.Port) ? impl_->options.Listen.Port
                                                                            : -1;
  }
  return impl_->port;
}

bool Server::Run() { return impl_->port > 0 && impl_->http.listen_after_bind(); }

void Server::Stop() { impl_->http.stop(); }

}  // namespace varnel::serve
