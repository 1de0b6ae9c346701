// The exported functions of the plug-in as linked into the tests: identity
// answers, the once-only processor, and the forwarding exports. Cases that
// need a processor not yet built run in a freshly started test process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/iprocessor.h"
#include "plugin/processor.h"
#include "tests/testsupport.h"

namespace vn {
namespace {

constexpr char kUnknownApcReply[] =
    R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use )"
    R"(APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],)"
    R"("Episodes":[{"Id":"E1","Success":false}]})";
constexpr char kApcRequest[] = R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"E1"}]}})";

// Collects failed checks of a child process; the child exits 0 when none.
class ChildChecks {
 public:
  void Check(bool ok, const char* what) {
    if (!ok) problems_ += std::string(what) + "\n";
  }
  [[noreturn]] void Exit() {
    std::fputs(problems_.c_str(), stderr);
    std::exit(problems_.empty() ? 0 : 1);
  }

 private:
  std::string problems_;
};

// Runs `body` in a newly started copy of the test binary, where the
// processor has not been built by any earlier test.
void ExpectInFreshProcess(const std::function<void(ChildChecks&)>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ChildChecks checks;
        body(checks);
        checks.Exit();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ExportsTest, IdentityExportsNeverBuildTheProcessor) {
  ExpectInFreshProcess([](ChildChecks& checks) {
    checks.Check(Processor::InstanceCount() == 0, "a processor existed at start");
    PluginInfo info;
    std::memset(&info, 0xAB, sizeof info);
    checks.Check(Info(&info) == &info, "Info returns its argument");
    checks.Check(info.VersionMjr == 1 && info.VersionMnr == 0, "Info versions");
    checks.Check(std::strcmp(info.PluginName, "VN_2122") == 0, "Info PluginName");
    checks.Check(std::strcmp(info.PluginType, "Processor") == 0, "Info PluginType");
    checks.Check(std::strcmp(info.ProtocolFormat, "JSON") == 0, "Info ProtocolFormat");
    checks.Check(std::strcmp(info.Description, "Varnel Grouper 2021-22") == 0, "Info Description");
    checks.Check(Info(nullptr) == nullptr, "Info(nullptr)");
    // The same constants through the single exports.
    checks.Check(CS_PluginName() == info.PluginName, "CS_PluginName");
    checks.Check(CS_Description() == info.Description, "CS_Description");
    checks.Check(CS_ProtocolFormat() == info.ProtocolFormat, "CS_ProtocolFormat");
    checks.Check(CS_VersionMjr() == 1 && CS_VersionMnr() == 0, "CS_VersionMjr/Mnr");
    checks.Check(GetVersion() == 11, "GetVersion");
    checks.Check(Processor::InstanceCount() == 0, "an identity export built the processor");
  });
}

TEST(ExportsTest, ProcessBeforePrepareBuildsTheProcessorAndKnowsNoMode) {
  ExpectInFreshProcess([](ChildChecks& checks) {
    std::vector<char> buffer(1024);
    unsigned int result = CS_Process(nullptr, kApcRequest, buffer.data(), 1024);
    checks.Check(Processor::InstanceCount() == 1, "CS_Process built one processor");
    checks.Check(std::strcmp(buffer.data(), kUnknownApcReply) == 0, "unknown-method reply");
    checks.Check(result == sizeof(kUnknownApcReply), "result is the length plus the NUL");
    // The schema of an unprepared plug-in lists no mode.
    checks.Check(test::SchemaThroughExports() ==
                     R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[]}})",
                 "schema before preparation");
  });
}

TEST(ExportsTest, ConcurrentFirstCallsBuildOneProcessor) {
  ExpectInFreshProcess([](ChildChecks& checks) {
    std::vector<IProcessor*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = GetPlugin(); });
    for (std::thread& thread : threads) thread.join();
    for (IProcessor* processor : seen) checks.Check(processor == seen[0], "GetPlugin pointers differ");
    checks.Check(seen[0] != nullptr, "GetPlugin returned null");
    checks.Check(GetPlugin() == seen[0], "a later GetPlugin differs");
    checks.Check(Processor::InstanceCount() == 1, "more than one processor built");
  });
}

TEST(ExportsTest, ExportsAndTheProcessorObjectAnswerAlike) {
  test::PrepareSampleData();
  IProcessor* processor = GetPlugin();
  const char* requests[] = {kApcRequest, "not json", R"({"Group":"NRD","Spell":{"Episodes":[{"Id":"R1"}]}})"};
  for (const char* request : requests) {
    SCOPED_TRACE(request);
    std::vector<char> viaExport(8192, 'x'), viaObject(8192, 'y');
    unsigned int a = CS_Process(nullptr, request, viaExport.data(), 8192);
    unsigned int b = processor->Process(nullptr, request, viaObject.data(), 8192);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::string(viaExport.data(), a), std::string(viaObject.data(), b));
  }
  std::vector<char> viaExport(1 << 16), viaObject(1 << 16);
  EXPECT_EQ(CS_GetSchema(viaExport.data(), 1 << 16), processor->GetSchema(viaObject.data(), 1 << 16));
  EXPECT_STREQ(viaExport.data(), viaObject.data());
}

}  // namespace
}  // namespace vn
