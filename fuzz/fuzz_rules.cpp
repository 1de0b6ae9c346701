// Fuzzes the rule evaluator directly: the input chooses small lists, a rule
// of one to six lines of any of the ten types (and two unknown type
// numbers) with their windows and thresholds, and a record whose fields
// and lists the lines read. The sample data uses only four of the types;
// this target reaches all of them.
//
// Checked: evaluation ends with a result or the one documented exception
// (ConversionError for an unreadable trigger position), and the same rule
// on the same record gives the same result again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "engine/ruleevaluator.h"
#include "model/record.h"
#include "refdata/referencedata.h"
#include "refdata/tablerows.h"

namespace {

// Hands out the input a byte at a time; zeros once it is used up.
class Input {
 public:
  Input(const uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  uint8_t Byte() { return used_ < size_ ? bytes_[used_++] : 0; }
  template <std::size_t N>
  auto Pick(const std::array<std::string_view, N>& from) {
    return from[Byte() % N];
  }

 private:
  const uint8_t* bytes_;
  std::size_t size_;
  std::size_t used_ = 0;
};

constexpr std::array<std::string_view, 16> kCodes = {
    "", " ", "A01", "B02", "K401", "H011", "Y531", "Z941", "Z942", "X62", "99", "-1", "2147483648", "0", "k401", "UZ01Z"};
constexpr std::array<std::string_view, 10> kItems = {
    "Diagnosis", "Procedure", "DiagnosisCC", "Age", "SEX", "EpiDur", "EpiDurArray", "Invest", "Unknown", ""};
constexpr std::array<std::string_view, 9> kPositions = {"0", "1", "2", "-1", " 3", "x", "", "99999999999", "+1"};
constexpr std::array<int32_t, 10> kNumbers = {0, 1, 2, 3, 5, -1, 99, std::numeric_limits<int32_t>::max(),
                                              std::numeric_limits<int32_t>::min(), 4};
constexpr std::array<int16_t, 8> kThresholds = {-1, 0, 1, 2, 3, 1000, -32768, 32767};
constexpr int kLists = 3;

vn::RuleSet MakeRule(Input& in, vn::ReferenceData& data) {
  vn::RuleSet rule;
  rule.Name = "Fuzzed";
  const int lines = 1 + in.Byte() % 6;
  for (int i = 0; i < lines; ++i) {
    vn::RuleLine line;
    line.Type = static_cast<vn::RuleType>(in.Byte() % 12);  // 10 and 11 are no type
    line.DataItem = std::string(in.Pick(kItems));
    const int list = in.Byte() % (kLists + 1);
    line.List = list == kLists ? nullptr : vn::FindIn(data.Lists, "L" + std::to_string(list));
    line.From = kNumbers[in.Byte() % kNumbers.size()];
    line.To = kNumbers[in.Byte() % kNumbers.size()];
    line.Threshold = kThresholds[in.Byte() % kThresholds.size()];
    vn::DeriveRuleLine(line);
    rule.Lines.push_back(std::move(line));
  }
  return rule;
}

vn::GroupingRecord MakeRecord(Input& in) {
  vn::GroupingRecord record;
  const int lists = in.Byte() % 4;
  for (int i = 0; i < lists; ++i) {
    std::string name(in.Pick(kItems));
    if (in.Byte() % 4 == 0) name += "Old";  // the twin that type 8 also reads
    vn::TextList& values = record.Lists.Get(name);
    const int count = in.Byte() % 13;
    for (int k = 0; k < count; ++k) values.emplace_back(in.Pick(kCodes));
  }
  const int fields = in.Byte() % 4;
  for (int i = 0; i < fields; ++i) record.Fields.Set(in.Pick(kItems), in.Pick(kCodes));
  if (in.Byte() % 2 == 0) record.Fields.Set("GateTriggerField", in.Pick(kItems));
  if (in.Byte() % 2 == 0) record.Fields.Set("GateTriggerPos", in.Pick(kPositions));
  if (in.Byte() % 2 == 0) record.Fields.Set("DGVP", in.Pick(kCodes));
  return record;
}

// 0 false, 1 true, 2 the conversion error.
int Outcome(const vn::RuleEvaluator& evaluator, const vn::RuleSet& rule, vn::GroupingRecord record,
            bool excludeDgvp) {
  try {
    return evaluator.Evaluate(&rule, record, excludeDgvp) ? 1 : 0;
  } catch (const vn::ConversionError&) {
    return 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  Input in(bytes, size);
  vn::ReferenceData data;
  for (int l = 0; l < kLists; ++l) {
    vn::ListMap& list = data.Lists["L" + std::to_string(l)];
    const int items = in.Byte() % 9;
    for (int i = 0; i < items; ++i) {
      list.insert_or_assign(std::string(in.Pick(kCodes)), kNumbers[in.Byte() % kNumbers.size()]);
    }
  }
  data.Lists["Approach"].emplace("Y531", -1);
  data.Lists["Site"].emplace("Z941", -1);
  data.Lists["Site"].emplace(std::string(in.Pick(kCodes)), -1);
  vn::RuleEvaluator evaluator;
  if (!evaluator.BindQualifierLists(data)) std::abort();

  const vn::RuleSet rule = MakeRule(in, data);
  const vn::GroupingRecord record = MakeRecord(in);
  for (bool excludeDgvp : {false, true}) {
    const int first = Outcome(evaluator, rule, record, excludeDgvp);
    if (Outcome(evaluator, rule, record, excludeDgvp) != first) std::abort();
  }
  return 0;
}
