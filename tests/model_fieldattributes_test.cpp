// The input-field attributes published in the schema, and the rule that
// picks a field's list for a mode.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/fieldattributes.h"

namespace vn {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs AsPairs(const AttributeList* list) {
  Pairs pairs;
  if (list != nullptr) {
    for (const Attribute& attribute : *list) pairs.emplace_back(attribute.Name, attribute.Value);
  }
  return pairs;
}

TEST(FieldAttributesTest, ModeEntryReplacesTheCommonOne) {
  const Pairs commonDiagnosis = {{"uppercase", "true"}, {"persistOnCopy", "true"}, {"persistOnCopyLimit", "1"}};
  struct Case {
    const char* mode;
    const char* field;
    Pairs expected;
  };
  const std::vector<Case> cases = {
      {"EM", "Age", {{"required", "true"}}},
      {"NRD", "Age", {{"required", "true"}}},
      {"NAC", "Age", {{"required", "true"}, {"persistOnCopy", "true"}, {"default", "25"}}},
      {"APC", "Diagnosis",
       {{"required", "true"}, {"requiredLimit", "1"}, {"uppercase", "true"}, {"persistOnCopy", "true"},
        {"persistOnCopyLimit", "1"}}},
      {"PCC", "Diagnosis", {{"uppercase", "true"}}},
      {"NCC", "Diagnosis", commonDiagnosis},
      {"apc", "Diagnosis", commonDiagnosis},  // mode names are case-sensitive
      {"APC", "Id", {{"required", "true"}, {"persistOnCopy", "true"}}},
      {"EM", "Id", {{"persistOnCopy", "true"}}},
      {"APC", "PROCODET", {{"required", "true"}, {"default", "XXX"}, {"persistOnCopy", "true"}}},
      {"NCC", "PROCODET", {{"default", "XXX"}, {"persistOnCopy", "true"}}},
      {"APC", "Age", {{"required", "true"}, {"persistOnCopy", "true"}, {"default", "25"}}},  // not overridden
      {"NCC", "CCDate", {{"required", "true"}, {"default", "20210401"}, {"incrementOnCopy", "1"}, {"date", "true"}}},
      {"EM", "AEPatGroup", {}},
      {"NRD", "RenalAccess", {}},
      {"NCC", "CCAC", {}},
      {"APC", "age", {}},  // field names too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.field);
    EXPECT_EQ(AsPairs(AttributesFor(c.mode, c.field)), c.expected);
  }
  EXPECT_EQ(AttributesFor("EM", "AEPatGroup"), nullptr);
}

TEST(FieldAttributesTest, TablesHoldEveryEntry) {
  std::size_t pairs = 0;
  for (const auto& entry : FieldAttributeTable()) pairs += entry.second.size();
  EXPECT_EQ(FieldAttributeTable().size(), 44u);
  EXPECT_EQ(pairs, 86u);

  std::size_t modeEntries = 0;
  for (const auto& mode : ModeFieldAttributeTable()) modeEntries += mode.second.size();
  EXPECT_EQ(ModeFieldAttributeTable().size(), 4u);  // APC, NRD, EM, PCC
  EXPECT_EQ(modeEntries, 6u);
}

}  // namespace
}  // namespace vn
