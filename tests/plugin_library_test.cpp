// The built plug-in library as a host loads it: its dynamic symbols, the
// exports resolved by name, and a round trip through them and through the
// processor object.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/iprocessor.h"

namespace {

const char* const kExports[] = {"CS_PluginName", "CS_Description", "CS_ProtocolFormat", "CS_VersionMjr",
                                "CS_VersionMnr", "CS_Prepare",     "CS_GetSchema",      "CS_Process",
                                "GetPlugin",     "GetVersion",     "Info"};

class LibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { handle_ = dlopen(VN_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL); }
  void SetUp() override { ASSERT_NE(handle_, nullptr) << dlerror(); }

  template <class F>
  F* Symbol(const char* name) {
    return reinterpret_cast<F*>(dlsym(handle_, name));
  }

  static void* handle_;
};
void* LibraryTest::handle_ = nullptr;

TEST_F(LibraryTest, ExportsOnlyTheElevenFunctions) {
  for (const char* name : kExports) EXPECT_NE(dlsym(handle_, name), nullptr) << name;

  std::FILE* pipe = popen("nm -D --defined-only '" VN_PLUGIN_PATH "' 2>/dev/null", "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> defined;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char type = 0;
    char name[400];
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2) defined.insert(name);
  }
  if (pclose(pipe) != 0 && defined.empty()) GTEST_SKIP() << "nm is not available";
  EXPECT_EQ(defined, std::set<std::string>(std::begin(kExports), std::end(kExports)));
}

TEST_F(LibraryTest, AnswersThroughExportsAndProcessorAlike) {
  auto info = Symbol<PluginInfo*(PluginInfo*)>("Info");
  PluginInfo record{};
  ASSERT_EQ(info(&record), &record);
  EXPECT_STREQ(record.PluginName, "VN_2122");
  EXPECT_STREQ(record.PluginType, "Processor");
  EXPECT_STREQ(Symbol<const char*()>("CS_PluginName")(), "VN_2122");
  EXPECT_EQ(Symbol<int()>("GetVersion")(), 11);

  // Unprepared: every group is unknown.
  auto process = Symbol<unsigned int(const void*, const char*, char*, unsigned int)>("CS_Process");
  const char* request = R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"E1"}]}})";
  const std::string expected =
      R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use )"
      R"(APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],)"
      R"("Episodes":[{"Id":"E1","Success":false}]})";
  std::vector<char> buffer(512, 'x');
  EXPECT_EQ(process(nullptr, request, buffer.data(), 512), expected.size() + 1);
  EXPECT_EQ(std::string(buffer.data()), expected);

  IProcessor* processor = Symbol<IProcessor*()>("GetPlugin")();
  ASSERT_NE(processor, nullptr);
  EXPECT_EQ(Symbol<IProcessor*()>("GetPlugin")(), processor);
  std::vector<char> other(512, 'y');
  EXPECT_EQ(processor->Process(nullptr, request, other.data(), 512), expected.size() + 1);
  EXPECT_EQ(std::string(other.data()), expected);
  EXPECT_EQ(processor->Process(nullptr, request, other.data(), 255), 0u);
}

}  // namespace
