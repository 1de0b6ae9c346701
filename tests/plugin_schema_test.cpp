// The schema document written from a registry of test modes whose lists
// the tests fill, and from the plug-in prepared on the sample data.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "plugin/schemawriter.h"
#include "tests/plugin_testmodes.h"
#include "tests/testsupport.h"

namespace vn {
namespace {

using test::TestMode;

constexpr char kHeader[] = R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[)";
constexpr char kFooter[] = "]}}";
constexpr char kFixedOutputs[] = R"({"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"})";

// The emergency-medicine mode object as a successful preparation publishes it.
constexpr char kEmObject[] =
    R"x({"Name":"EM","Description":"Emergency Medicine (EM)","MaxEpisodes":1,"HideSpellOutput":true,)x"
    R"("InputSpellFields":[{"Name":"Id","Type":"string","persistOnCopy":"true"}],)"
    R"("InputEpisodeFields":[{"Name":"Id","Type":"string","required":"true"},)"
    R"({"Name":"Age","Type":"string","required":"true"},{"Name":"AEPatGroup","Type":"string"},)"
    R"({"Name":"Invest","Type":"stringarray"},{"Name":"Treat","Type":"stringarray"}],)"
    R"("OutputSpellFields":[{"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"}],)"
    R"("OutputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"},)"
    R"({"Name":"HRG","Type":"string"}]})";

std::string Schema(const ModeRegistry& registry) {
  unsigned int length = WriteSchema(registry, nullptr, 0);
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  EXPECT_EQ(WriteSchema(registry, buffer.data(), length + 1), length + 1);
  return std::string(buffer.data(), length);
}

void FillEm(TestMode& em) {
  em.inputEpisode = {"Age", "AEPatGroup", "Invest", "Treat"};
  em.outputEpisode = {"HRG"};
}

TEST(SchemaTest, ModeObjectCarriesTypesAndAttributes) {
  TestMode em("EM", "Emergency Medicine (EM)", 1, true);
  FillEm(em);
  // Attributes are looked up by the mode's name: "Diagnosis" differs in
  // APC; unknown names get the type "default"; outputs get no attributes.
  TestMode apc("APC", "Admitted \"care\"", -5, false);
  apc.inputSpell = {"NotPublished"};
  apc.inputEpisode = {"Diagnosis", "GateTriggerField", "CCAC"};
  apc.outputSpell = {"HRG", "BP", "Nope"};
  apc.outputEpisode = {"Age"};
  ModeRegistry registry{{"EM", &em}, {"APC", &apc}};

  const std::string apcObject =
      R"({"Name":"APC","Description":"Admitted \"care\"","MaxEpisodes":-5,"HideSpellOutput":false,)"
      R"("InputSpellFields":[{"Name":"Id","Type":"string","required":"true","persistOnCopy":"true"}],)"
      R"("InputEpisodeFields":[{"Name":"Id","Type":"string","required":"true"},)"
      R"({"Name":"Diagnosis","Type":"stringarray","required":"true","requiredLimit":"1","uppercase":"true",)"
      R"("persistOnCopy":"true","persistOnCopyLimit":"1"},)"
      R"({"Name":"GateTriggerField","Type":"default"},{"Name":"CCAC","Type":"stringarray"}],)"
      R"("OutputSpellFields":[)" + std::string(kFixedOutputs) +
      R"(,{"Name":"HRG","Type":"string"},{"Name":"BP","Type":"stringarray"},{"Name":"Nope","Type":"default"}],)"
      R"("OutputEpisodeFields":[)" + kFixedOutputs + R"(,{"Name":"Age","Type":"string"}]})";
  EXPECT_EQ(Schema(registry), kHeader + apcObject + "," + kEmObject + kFooter);
}

TEST(SchemaTest, ModesComeInFixedOrderAndOnlyWhenRegistered) {
  std::vector<std::unique_ptr<TestMode>> modes;
  ModeRegistry registry;
  // Registered in the order preparation uses, plus one the schema never names.
  for (const char* name : {"NRD", "NAC", "APC", "NCC", "ACC", "EM", "PCC", "XYZ"}) {
    modes.push_back(std::make_unique<TestMode>(name));
    registry.emplace(name, modes.back().get());
  }
  auto names = [](const std::string& schema) {
    rapidjson::Document document;
    document.Parse(schema.c_str());
    std::vector<std::string> result;
    for (const auto& mode : document["SpellEpisode"]["Modes"].GetArray()) {
      result.emplace_back(mode["Name"].GetString());
    }
    return result;
  };
  EXPECT_EQ(names(Schema(registry)),
            (std::vector<std::string>{"APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"}));
  registry.erase("NAC");
  registry.erase("NRD");
  EXPECT_EQ(names(Schema(registry)), (std::vector<std::string>{"APC", "EM", "ACC", "NCC", "PCC"}));
  EXPECT_EQ(Schema(ModeRegistry{}), std::string(kHeader) + kFooter);
}

TEST(SchemaTest, BufferBoundsFollowTheReplyRules) {
  TestMode em("EM", "Emergency Medicine (EM)", 1, true);
  FillEm(em);
  ModeRegistry registry{{"EM", &em}};
  const std::string document = kHeader + std::string(kEmObject) + kFooter;
  const unsigned int length = static_cast<unsigned int>(document.size());

  struct Case {
    unsigned int size;
    unsigned int expected;
    std::size_t kept;  // bytes of the document before the NUL
  };
  const Case cases[] = {
      {length + 10, length + 1, length},
      {length + 1, length + 1, length},  // exactly room for the NUL
      {length, length, length - 1},      // one short: the NUL takes the last byte
      {1, length, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<char> buffer(c.size + 4, 'x');
    EXPECT_EQ(WriteSchema(registry, buffer.data(), c.size), c.expected);
    EXPECT_EQ(std::string(buffer.data(), c.kept), document.substr(0, c.kept));
    EXPECT_EQ(buffer[c.kept], '\0');
    EXPECT_EQ(std::string(buffer.data() + c.size, 4), "xxxx");
  }
  // No buffer, or none to speak of: nothing written, the length needed.
  char untouched = 'x';
  EXPECT_EQ(WriteSchema(registry, &untouched, 0), length);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(WriteSchema(registry, nullptr, 0), length);
  EXPECT_EQ(WriteSchema(registry, nullptr, 4096), length);
}

TEST(SchemaTest, PreparedPluginPublishesTheSevenModes) {
  if (!test::PrepareSampleData()) GTEST_SKIP() << "the sample data does not prepare every mode yet";
  const std::string schema = test::SchemaThroughExports();
  EXPECT_NE(schema.find(kEmObject), std::string::npos);
  rapidjson::Document document;
  document.Parse(schema.c_str());
  ASSERT_FALSE(document.HasParseError());
  const auto& modes = document["SpellEpisode"]["Modes"];
  ASSERT_EQ(modes.Size(), 7u);
  const auto& apc = modes[0];
  EXPECT_STREQ(apc["Name"].GetString(), "APC");
  EXPECT_EQ(apc["MaxEpisodes"].GetInt(), 87);
  EXPECT_FALSE(apc["HideSpellOutput"].GetBool());
  // The first spell-input entry is APC's, with the attributes of its own.
  EXPECT_EQ(schema.find(R"("InputSpellFields":[)"),
            schema.find(R"("InputSpellFields":[{"Name":"Id","Type":"string","required":"true","persistOnCopy":"true"}])"));
  for (rapidjson::SizeType i = 1; i < modes.Size(); ++i) {
    SCOPED_TRACE(modes[i]["Name"].GetString());
    EXPECT_EQ(modes[i]["OutputSpellFields"].Size(), 2u);  // only "Id" and "Errors"
  }
}

}  // namespace
}  // namespace vn
