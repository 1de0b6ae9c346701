#include "modes/acc/accprocessor.h"

#include <string>
#include <string_view>

#include "engine/triggers.h"
#include "model/dates.h"
#include "model/text.h"
#include "refdata/bindings.h"

namespace vn {

namespace {

// The ten day counts, in the order the rules read them from "ACCDays".
constexpr std::string_view kDayCountFields[] = {"BCSD", "ACSD", "BRSD", "ARSD", "RSD",
                                                "NSD",  "DSD",  "LSD",  "CCL2D", "CCL3D"};

constexpr std::string_view kInputFields[] = {"ACC_CCUF", "BCSD", "ACSD", "BRSD",  "ARSD",
                                             "RSD",      "NSD",  "DSD",  "LSD",   "CCL2D",
                                             "CCL3D",    "CC_Start_Date", "CC_Discharge_Date"};

constexpr std::string_view kOutputFields[] = {"HRG", "Calc_CC_Days", "Flag"};

struct DayCountCheck {
  std::string_view Field;
  std::string_view Replacement;
};

// Day counts are optional; the support and level counts fall back to "0"
// when invalid, since the plausibility test sums them.
constexpr DayCountCheck kDayCountChecks[] = {
    {"BCSD", ""}, {"ACSD", ""}, {"BRSD", "0"}, {"ARSD", "0"}, {"RSD", ""},
    {"NSD", ""},  {"DSD", ""},  {"LSD", ""},   {"CCL2D", "0"}, {"CCL3D", "0"}};

// The record-field number rule; an absent field is created empty.
int64_t ReadCount(GroupingRecord& period, std::string_view field) {
  return LeadingInt(period.Fields.Get(field));
}

}  // namespace

bool ACCProcessor::Prepare(ReferenceData& data) {
  ClearFieldLists();
  binding_ = GroupingBinding();
  data_ = nullptr;

  // A check whose validation list is missing is left out.
  validator_ = std::make_unique<EpisodeValidator>(&data.ValidationLists);
  validator_->AddField("ACC_CCUF", "ACC_CCUF", false);
  for (const DayCountCheck& check : kDayCountChecks) {
    validator_->AddField(check.Field, "ACCDays", true, check.Replacement);
  }

  if (!evaluator_.BindQualifierLists(data)) return false;

  binding_.Units = FindTriggerMap(data, "ACC1", "ACC_CCUF");
  if (binding_.Units == nullptr) return false;
  binding_.Evaluator = &evaluator_;

  data_ = &data;
  for (std::string_view field : kInputFields) inputEpisode_.emplace_back(field);
  for (std::string_view field : kOutputFields) outputEpisode_.emplace_back(field);
  return true;
}

bool ACCProcessor::Group(SpellData& spell) const {
  bool allGrouped = true;
  for (GroupingRecord& period : spell.Episodes) {
    if (validator_) validator_->Validate(period);

    TextList& days = period.Lists.Get("ACCDays");
    days.reserve(days.size() + std::size(kDayCountFields));
    for (std::string_view field : kDayCountFields) days.emplace_back(period.Fields.ValueOr(field));

    LookUpHrg(period);
    MeasurePeriod(period);

    if (!period.Errors.empty()) {
      period.Fields.Set("HRG", "UZ01Z");
      period.Success = false;
      allGrouped = false;
    } else {
      period.Success = true;
    }
  }
  spell.Spell.Success = allGrouped;
  return true;
}

void ACCProcessor::LookUpHrg(GroupingRecord& period) const {
  if (!binding_.Bound()) return;
  // Validation has inserted a missing unit function as a blank one.
  const std::string* unit = period.Fields.Find("ACC_CCUF");
  if (unit == nullptr) return;
  const TriggerList* triggers = FindTriggers(binding_.Units, *unit);
  if (triggers == nullptr) return;
  TriggerMatch match;
  if (!MatchTriggers(*binding_.Evaluator, period, *triggers, true, &match)) return;
  period.Fields.Set("HRG", match.Entry->Hrg);
  if (match.Entry->ErrorCode == "UZ13") {
    period.Errors.push_back(GroupingError::Make("ACC_CCUF", *unit, kMsgUZ13, kSectionEpisode));
  }
}

int64_t ACCProcessor::PeriodLength(std::string_view start, std::string_view discharge) {
  if (start.empty() || discharge.empty()) return -1;
  const int64_t difference = DayDifference(start, discharge);
  return difference < 0 ? -1 : difference + 1;
}

void ACCProcessor::MeasurePeriod(GroupingRecord& period) {
  const int64_t length =
      PeriodLength(period.Fields.ValueOr("CC_Start_Date"), period.Fields.ValueOr("CC_Discharge_Date"));
  const int64_t levelDays = ReadCount(period, "CCL2D") + ReadCount(period, "CCL3D");
  const int64_t supportDays = ReadCount(period, "ARSD") + ReadCount(period, "BRSD");
  // Days at a care level or of organ support cannot outnumber the days of
  // the period, and organ support is only given at one of the levels.
  if (length == -1 || levelDays > length || supportDays > length || supportDays > levelDays) {
    period.Fields.Get("Flag") = 'F';
  }
  period.Fields.Set("Calc_CC_Days", Decimal(length));
}

}  // namespace vn
