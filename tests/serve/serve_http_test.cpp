// The grouping service over HTTP, on a loopback port of its own: the API
// answers as the plug-in does, and the safety rules hold.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "plugin/iprocessor.h"
#include "refdata/fingerprint.h"
#include "tests/serve/serve_fixture.h"

namespace varnel::serve {
namespace {

using testing::LogCapture;
using testing::ReadLines;
using testing::RunningServer;
using testing::SampleGrouper;

std::string DirectReply(const std::string& request) {
  std::vector<char> buffer(1 << 20);
  unsigned int result = CS_Process(nullptr, request.c_str(), buffer.data(), buffer.size());
  EXPECT_LT(result, buffer.size());
  return std::string(buffer.data(), result - 1);
}

rapidjson::Document Json(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  return doc;
}

// The message of a JSON error reply; "" when the body is not one.
std::string ErrorMessage(const std::string& body) {
  rapidjson::Document doc = Json(body);
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("error") || !doc["error"].IsString()) {
    return std::string();
  }
  return doc["error"].GetString();
}

// Sends raw bytes on a fresh loopback connection and reads until the
// server closes it or `waitMs` pass without a byte. `closed` tells which.
std::string RawExchange(int port, const std::string& bytes, int waitMs, bool* closed) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  *closed = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return reply;
  }
  (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) break;
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      *closed = true;
      break;
    }
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

class ServeHttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(SampleGrouper().State().Prepared); }
};

TEST_F(ServeHttpTest, GroupAnswersEveryExampleAsTheExportDoes) {
  RunningServer server;
  httplib::Client client("127.0.0.1", server.Port());
  int compared = 0;
  for (const char* mode : testing::kExampleModes) {
    const std::string base = std::string(VN_SOURCE_DIR) + "examples/" + mode;
    const std::vector<std::string> requests = ReadLines(base + ".jsonl");
    const std::vector<std::string> expected = ReadLines(base + ".expected.jsonl");
    ASSERT_EQ(requests.size(), expected.size()) << mode;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      auto res = client.Post("/group", requests[i], "application/json");
      ASSERT_TRUE(res) << mode << " " << i;
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
      EXPECT_EQ(res->body, DirectReply(requests[i])) << mode << " line " << i + 1;
      EXPECT_EQ(res->body, expected[i]) << mode << " line " << i + 1;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 76);
}

// A body the plug-in cannot read is still a 200 with the plug-in's own
// answer: the API adds no judgement of its own.
TEST_F(ServeHttpTest, MalformedBodiesAreAnsweredAsThePluginAnswersThem) {
  RunningServer server;
  httplib::Client client("127.0.0.1", server.Port());
  const std::string unknownMode =
      R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use )"
      R"(APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],"Episodes":[{"Id":"E1","Success":false}]})";
  const struct {
    std::string body;
    std::string reply;
  } cases[] = {
      {"", "{}"},
      {"not json", "{}"},
      {R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[)", "{}"},       // cut short
      {R"({"Spell":{"Id":"S1","Episodes":[{"Id":"E1"}]}})", "{}"},      // no Group
      {R"(["Group","APC"])", "{}"},                                     // not an object
      {R"({"Group":"RENAL","Spell":{"Id":"S1","Episodes":[{"Id":"E1"}]}})", unknownMode},
      // The export reads up to the first NUL; so does the service.
      {std::string("not json\0{\"Group\":\"APC\"}", 25), "{}"},
  };
  for (const auto& c : cases) {
    auto res = client.Post("/group", c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << c.body;
    EXPECT_EQ(res->body, c.reply) << c.body;
  }
}

TEST_F(ServeHttpTest, SchemaAndHealthDescribeThePreparedData) {
  RunningServer server;
  httplib::Client client("127.0.0.1", server.Port());

  auto schema = client.Get("/schema");
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->status, 200);
  unsigned int length = CS_GetSchema(nullptr, 0);
  std::string direct(length + 1, '\0');
  CS_GetSchema(direct.data(), length + 1);
  direct.resize(length);
  EXPECT_EQ(schema->body, direct);

  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  rapidjson::Document doc = Json(health->body);
  ASSERT_TRUE(doc.IsObject()) << health->body;
  EXPECT_STREQ(doc["Name"].GetString(), "VN_2122");
  EXPECT_STREQ(doc["Version"].GetString(), "1.0");
  EXPECT_TRUE(doc["Prepared"].GetBool());
  std::vector<std::string> modes;
  for (const auto& m : doc["Modes"].GetArray()) modes.emplace_back(m.GetString());
  EXPECT_EQ(modes, (std::vector<std::string>{"APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"}));
  EXPECT_TRUE(doc["Explain"].GetBool());
  EXPECT_TRUE(doc["Batch"].GetBool());
  const std::string fingerprint = doc["DataFingerprint"].GetString();
  ASSERT_EQ(fingerprint.size(), 7u + 64u);
  EXPECT_EQ(fingerprint.substr(0, 7), "sha256:");
  EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef", 7), std::string::npos);
  // The data set's fingerprint, as `varnel tables check` gives it.
  std::string key;
  std::getline(std::ifstream(std::string(VN_SAMPLE_DATA_DIR) + "TableFileKey.txt"), key);
  EXPECT_EQ(fingerprint.substr(7), vn::FingerprintDataSet(VN_SAMPLE_DATA_DIR, key).Hex());
  EXPECT_GT(std::string(doc["Build"].GetString()).size(), 0u);
  ASSERT_TRUE(doc["ModesPrepared"].IsObject()) << health->body;
  EXPECT_EQ(doc["ModesPrepared"].MemberCount(), 7u);
  for (const auto& mode : doc["ModesPrepared"].GetObject()) EXPECT_TRUE(mode.value.GetBool()) << mode.name.GetString();
  // A reload of the same folder keeps the fingerprint.
  auto reload = client.Post("/reload");
  ASSERT_TRUE(reload);
  EXPECT_EQ(reload->status, 200);
  EXPECT_STREQ(Json(reload->body)["DataFingerprint"].GetString(), fingerprint.c_str());
}

// Four clients group without pause while the data is prepared again and
// again; every reply must be the expected one and every reload succeed.
TEST_F(ServeHttpTest, ReloadWhileRequestsRun) {
  RunningServer server([&](ServerOptions& o) { o.Jobs = 6; });
  const std::string base = std::string(VN_SOURCE_DIR) + "examples/apc";
  const std::vector<std::string> requests = ReadLines(base + ".jsonl");
  const std::vector<std::string> expected = ReadLines(base + ".expected.jsonl");
  const unsigned long before = SampleGrouper().State().Preparations;
  constexpr int kRounds = 10;
  std::atomic<int> wrong{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", server.Port());
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < requests.size(); ++i) {
          const std::size_t k = (i + static_cast<std::size_t>(t)) % requests.size();
          auto res = client.Post("/group", requests[k], "application/json");
          if (!res || res->status != 200 || res->body != expected[k]) ++wrong;
          ++answered;
        }
      }
    });
  }
  httplib::Client admin("127.0.0.1", server.Port());
  constexpr int kReloads = 5;
  int reloaded = 0;
  for (int r = 0; r < kReloads; ++r) {
    auto res = admin.Post("/reload");
    if (res && res->status == 200) ++reloaded;
  }
  for (std::thread& c : clients) c.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(answered.load(), 4 * kRounds * static_cast<int>(requests.size()));
  EXPECT_EQ(reloaded, kReloads);
  EXPECT_EQ(SampleGrouper().State().Preparations, before + kReloads);
}

TEST_F(ServeHttpTest, TokenIsRequiredForTheApiOnly) {
  const std::string token = "Tok-3n.with~odd_chars";
  LogCapture log;
  RunningServer server([&](ServerOptions& o) { o.Token = token; o.Log = log.Sink(); });
  const struct {
    const char* authorization;  // nullptr: no header
    int status;
  } cases[] = {
      {nullptr, 401},
      {"Bearer Tok-3n.with~odd_chars", 200},
      {"Bearer tok-3n.with~odd_chars", 401},   // one letter's case
      {"Bearer Tok-3n.with~odd_char", 401},    // a prefix of it
      {"Bearer Tok-3n.with~odd_charsX", 401},  // it, and more
      {"Bearer ", 401},
      {"bearer Tok-3n.with~odd_chars", 401},   // the scheme as written
      {"Basic Tok-3n.with~odd_chars", 401},
      {"Tok-3n.with~odd_chars", 401},
  };
  for (const auto& c : cases) {
    httplib::Client client("127.0.0.1", server.Port());
    httplib::Headers headers;
    if (c.authorization != nullptr) headers.emplace("Authorization", c.authorization);
    for (const char* path : {"/health", "/schema"}) {
      auto res = client.Get(path, headers);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, c.status) << path << " " << (c.authorization ? c.authorization : "(none)");
      if (c.status == 401) {
        EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer");
        EXPECT_FALSE(ErrorMessage(res->body).empty()) << res->body;
        EXPECT_EQ(res->body.find(token), std::string::npos);
      }
    }
    auto group = client.Post("/group", headers, R"({"Group":"EM"})", "application/json");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->status, c.status);
  }
  // The page itself holds no data and loads without the token.
  httplib::Client browser("127.0.0.1", server.Port());
  for (const char* path : {"/", "/page.js", "/page.css"}) {
    auto res = browser.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << path;
  }
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("Tok-3n"), std::string::npos) << line;
}

TEST(ServeToken, ComparesWholeTexts) {
  const struct {
    const char* given;
    const char* expected;
    bool match;
  } cases[] = {
      {"abc", "abc", true},      {"abd", "abc", false},    {"ab", "abc", false},
      {"abcabc", "abc", false},  {"", "abc", false},       {"", "", false},
      {"a", "", false},          {"ABC", "abc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TokenMatches(c.given, c.expected), c.match) << c.given << " / " << c.expected;
  }
}

TEST_F(ServeHttpTest, BodiesOverTheLimitGet413) {
  constexpr std::size_t kLimit = 1000;
  RunningServer server([&](ServerOptions& o) { o.GroupLimit = kLimit; o.BatchLimit = 2 * kLimit; });
  httplib::Client client("127.0.0.1", server.Port());
  // A valid request padded with spaces to exactly the limit is grouped.
  std::string request = ReadLines(std::string(VN_SOURCE_DIR) + "examples/em.jsonl").front();
  ASSERT_LT(request.size(), kLimit);
  request.append(kLimit - request.size(), ' ');
  auto at = client.Post("/group", request, "application/json");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->status, 200);
  EXPECT_EQ(at->body, DirectReply(request));

  const struct {
    const char* path;
    std::size_t size;
    bool chunked;  // sent without a Content-Length, so only the read finds out
  } cases[] = {
      {"/group", kLimit + 1, false},
      {"/group", kLimit + 1, true},
      {"/explain", kLimit + 1, false},
      {"/batch", 2 * kLimit + 1, false},
      {"/reload", 64 * 1024 + 1, false},
  };
  for (const auto& c : cases) {
    httplib::Client fresh("127.0.0.1", server.Port());
    const std::string body(c.size, ' ');
    httplib::Result res = c.chunked
        ? fresh.Post(c.path,
                     [&body](std::size_t offset, httplib::DataSink& sink) {
                       sink.write(body.data() + offset, std::min<std::size_t>(body.size() - offset, 256));
                       if (offset + 256 >= body.size()) sink.done();
                       return true;
                     },
                     "application/json")
        : fresh.Post(c.path, body, "application/json");
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, 413) << c.path << (c.chunked ? " chunked" : "");
    EXPECT_FALSE(ErrorMessage(res->body).empty()) << res->body;
  }
}

// The limit is applied to the declared length: the answer comes at once
// and the gigabyte is never waited for.
TEST_F(ServeHttpTest, DeclaredLengthOverTheLimitIsRefusedBeforeTheBody) {
  RunningServer server([&](ServerOptions& o) { o.GroupLimit = 1000; });
  bool closed = false;
  const std::string reply = RawExchange(
      server.Port(),
      "POST /group HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000\r\n\r\n{\"Group\"", 2000,
      &closed);
  EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
  // The client is told to drop the connection that still holds its body.
  EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << reply;
}

TEST_F(ServeHttpTest, StalledClientIsCutOff) {
  RunningServer server([&](ServerOptions& o) { o.ReadTimeoutSeconds = 1; o.KeepAliveSeconds = 1; });
  bool closed = false;
  // Headers begun and never finished.
  RawExchange(server.Port(), "POST /group HTTP/1.1\r\nHost: 127.0.0.1\r\n", 8000, &closed);
  EXPECT_TRUE(closed);
  // A body promised and never sent.
  RawExchange(server.Port(), "POST /group HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n{", 8000,
              &closed);
  EXPECT_TRUE(closed);
}

TEST_F(ServeHttpTest, FailuresAreJsonMessages) {
  RunningServer server;
  httplib::Client client("127.0.0.1", server.Port());
  const struct {
    const char* method;
    const char* path;
    int status;
  } cases[] = {
      {"GET", "/nothing", 404},
      {"GET", "/group", 404},       // /group is POST only
      {"POST", "/batch", 400},      // no ?mode=
  };
  for (const auto& c : cases) {
    auto res = std::string(c.method) == "GET" ? client.Get(c.path) : client.Post(c.path, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    const std::string message = ErrorMessage(res->body);
    EXPECT_FALSE(message.empty()) << res->body;
    EXPECT_EQ(message.find('/' + std::string("work")), std::string::npos);
    EXPECT_EQ(res->body.find(VN_SAMPLE_DATA_DIR), std::string::npos);
  }
}

// Finds, depth first, the facts of a trace that satisfy `take`.
template <typename Take>
void CollectFacts(const rapidjson::Value& items, Take take, std::vector<const rapidjson::Value*>* found) {
  for (const auto& item : items.GetArray()) {
    if (item.HasMember("Step")) {
      CollectFacts(item["Trace"], take, found);
    } else if (take(item)) {
      found->push_back(&item);
    }
  }
}

TEST_F(ServeHttpTest, ExplainGivesTheReplyAndTheTablesItRestsOn) {
  RunningServer server;
  httplib::Client client("127.0.0.1", server.Port());
  const std::string base = std::string(VN_SOURCE_DIR) + "examples/apc";
  const std::vector<std::string> requests = ReadLines(base + ".jsonl");
  const std::vector<std::string> expected = ReadLines(base + ".expected.jsonl");
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto res = client.Post("/explain", requests[i], "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    rapidjson::Document doc = Json(res->body);
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("Reply") && doc.HasMember("Trace")) << res->body.substr(0, 200);
    EXPECT_TRUE(doc["Reply"] == Json(expected[i])) << "line " << i + 1;
  }
  // The first example's record gets DR41A; the facts that decide it name a
  // table file and a row of it (rows counted from 1, the header included).
  auto res = client.Post("/explain", requests[0], "application/json");
  ASSERT_TRUE(res);
  rapidjson::Document doc = Json(res->body);
  std::vector<const rapidjson::Value*> dr41a;
  CollectFacts(doc["Trace"],
               [](const rapidjson::Value& fact) {
                 return fact.HasMember("Subject") && std::string(fact["Subject"].GetString()) == "DR41A";
               },
               &dr41a);
  ASSERT_FALSE(dr41a.empty()) << res->body.substr(0, 400);
  std::vector<const rapidjson::Value*> sourced;
  CollectFacts(doc["Trace"], [](const rapidjson::Value& fact) { return fact.HasMember("Table"); }, &sourced);
  ASSERT_FALSE(sourced.empty());
  const std::vector<std::string> files = {"ValidationLists.csv.enc", "Lists.csv.enc", "RuleDefs.csv.enc",
                                          "TriggerAndRulesToHrg.csv.enc", "Combination.csv.enc", "Code.csv.enc"};
  for (const rapidjson::Value* fact : sourced) {
    EXPECT_NE(std::find(files.begin(), files.end(), (*fact)["Table"].GetString()), files.end());
    EXPECT_GE((*fact)["Row"].GetInt(), 1);
  }
  // A body the plug-in cannot read is explained by its reply, {}.
  auto bad = client.Post("/explain", "not json", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 200);
  rapidjson::Document badDoc = Json(bad->body);
  ASSERT_TRUE(badDoc.IsObject()) << bad->body;
  EXPECT_TRUE(badDoc["Reply"].IsObject() && badDoc["Reply"].MemberCount() == 0) << bad->body;
}

// The sample data without the renal modality triggers: the renal mode
// cannot bind them and does not prepare; the data is still put in use, as
// the plug-in goes on after CS_Prepare returned false, and health says so.
TEST_F(ServeHttpTest, DataWithAModeThatDidNotPrepareIsUsedAndReported) {
  char made[] = "/tmp/vn-serve-norenal-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::filesystem::path folder = made;
  const std::filesystem::path sample = VN_SAMPLE_DATA_DIR;
  for (const auto& entry : std::filesystem::directory_iterator(sample)) {
    std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
  }
  const std::string varnel = VN_VARNEL_PATH;
  const std::string key = (sample / "TableFileKey.txt").string();
  const std::string triggers = (folder / "TriggerAndRulesToHrg.csv.enc").string();
  const std::string plain = (folder / "triggers.csv").string();
  ASSERT_EQ(std::system((varnel + " tables decrypt --key-file " + key + " " + triggers + " " + plain).c_str()), 0);
  ASSERT_EQ(std::system(("sed -i '/^Renal,RenalMod,/d' " + plain).c_str()), 0);
  std::filesystem::remove(triggers);
  ASSERT_EQ(std::system((varnel + " tables encrypt --key-file " + key + " " + plain + " " + triggers).c_str()), 0);
  std::filesystem::remove(plain);

  // The key comes from a key file of its own, not from the folder.
  std::filesystem::remove(folder / "TableFileKey.txt");
  Grouper partial(folder.string() + "/", key);
  std::string reason;
  EXPECT_FALSE(partial.Prepare(&reason));
  EXPECT_NE(reason.find("NRD"), std::string::npos) << reason;
  RunningServer server(nullptr, partial);
  httplib::Client client("127.0.0.1", server.Port());
  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  rapidjson::Document doc = Json(health->body);
  ASSERT_TRUE(doc.IsObject()) << health->body;
  EXPECT_FALSE(doc["Prepared"].GetBool());
  EXPECT_EQ(doc["Preparations"].GetUint64(), 1u);
  ASSERT_TRUE(doc["ModesPrepared"].IsObject()) << health->body;
  EXPECT_EQ(doc["ModesPrepared"].MemberCount(), 7u);
  for (const auto& mode : doc["ModesPrepared"].GetObject()) {
    EXPECT_EQ(mode.value.GetBool(), std::string(mode.name.GetString()) != "NRD") << mode.name.GetString();
  }
  // The other modes group as before.
  auto apc = client.Post("/group", ReadLines(std::string(VN_SOURCE_DIR) + "examples/apc.jsonl").front(),
                         "application/json");
  ASSERT_TRUE(apc);
  EXPECT_EQ(apc->body, ReadLines(std::string(VN_SOURCE_DIR) + "examples/apc.expected.jsonl").front());
  std::filesystem::remove_all(folder);
}

TEST_F(ServeHttpTest, ReloadFailureNamesNoPath) {
  // A folder without tables: preparation fails, and the reply must not
  // tell the client where the server keeps its data.
  char folder[] = "/tmp/vn-serve-empty-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  Grouper empty(std::string(folder) + "/");
  RunningServer server(nullptr, empty);
  httplib::Client client("127.0.0.1", server.Port());
  auto res = client.Post("/reload");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_FALSE(ErrorMessage(res->body).empty());
  EXPECT_EQ(res->body.find(folder), std::string::npos);
  EXPECT_EQ(res->body.find("vn-serve-empty"), std::string::npos);
  // With nothing loaded, requests are answered as by the plug-in before its
  // preparation: no mode is known.
  auto group = client.Post("/group", R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"E1"}]}})",
                           "application/json");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->status, 200);
  EXPECT_EQ(group->body,
            R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use )"
            R"(APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],"Episodes":[{"Id":"E1","Success":false}]})");
  auto schema = client.Get("/schema");
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->status, 503);
  ::rmdir(folder);
}

TEST_F(ServeHttpTest, EachRequestIsLoggedOnOneLineWithoutItsBody) {
  LogCapture log;
  {
    RunningServer server([&](ServerOptions& o) { o.Log = log.Sink(); });
    httplib::Client client("127.0.0.1", server.Port());
    auto res = client.Post("/group", R"({"Group":"EM","Spell":{"Id":"BODY-MARKER-7","Episodes":[]}})",
                           "application/json");
    ASSERT_TRUE(res);
    auto odd = client.Get("/a%0Aforged 200 line");
    ASSERT_TRUE(odd);
  }
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // "<time> POST /group 200 <bytes> <ms>ms"
  const std::string& group = lines[0];
  EXPECT_NE(group.find(" POST /group 200 "), std::string::npos) << group;
  EXPECT_TRUE(group.ends_with("ms")) << group;
  EXPECT_EQ(group.find("BODY-MARKER"), std::string::npos) << group;
  EXPECT_EQ(group.find('\n'), std::string::npos);
  // The decoded line feed in the path is shown as '?', not written.
  EXPECT_NE(lines[1].find(" GET /a?forged 200 line 404 "), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find('\n'), std::string::npos);
}

TEST_F(ServeHttpTest, PageIsServedWithAPolicyThatKeepsItLocal) {
  RunningServer server;
  httplib::Client client("127.0.0.1", server.Port());
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<script src=\"/page.js\""), std::string::npos);
  const std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos) << policy;
  // Nothing on the page names another origin; the SVG namespace is a name,
  // not an address that is fetched.
  const std::string svgNamespace = "http://www.w3.org/2000/svg";
  for (const char* path : {"/", "/page.js", "/page.css"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res);
    std::string body = res->body;
    for (std::size_t at; (at = body.find(svgNamespace)) != std::string::npos;) body.erase(at, svgNamespace.size());
    EXPECT_EQ(body.find("://"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace varnel::serve
