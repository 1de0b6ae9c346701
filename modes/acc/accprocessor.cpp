#include "modes/acc/accprocessor.h"

#include <string>
#include <string_view>

#include "engine/fieldkeys.h"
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

constexpr Need kNeeds[] = {need::kApproach, need::kSite, need::kAcc1Units};

// Day counts are optional; the support and level counts fall back to "0"
// when invalid, since the plausibility test sums them.
constexpr FieldCheckSpec kChecks[] = {
    {.Field = "ACC_CCUF", .List = "ACC_CCUF"},
    {.Field = "BCSD", .List = "ACCDays", .Optional = true},
    {.Field = "ACSD", .List = "ACCDays", .Optional = true},
    {.Field = "BRSD", .List = "ACCDays", .Optional = true, .Replacement = "0"},
    {.Field = "ARSD", .List = "ACCDays", .Optional = true, .Replacement = "0"},
    {.Field = "RSD", .List = "ACCDays", .Optional = true},
    {.Field = "NSD", .List = "ACCDays", .Optional = true},
    {.Field = "DSD", .List = "ACCDays", .Optional = true},
    {.Field = "LSD", .List = "ACCDays", .Optional = true},
    {.Field = "CCL2D", .List = "ACCDays", .Optional = true, .Replacement = "0"},
    {.Field = "CCL3D", .List = "ACCDays", .Optional = true, .Replacement = "0"},
};

constexpr ModeDescription kDescription = {
    .Name = "ACC",
    .Description = "Adult Critical Care (ACC)",
    .Needs = kNeeds,
    .Checks = kChecks,
    .InputEpisodeFields = kInputFields,
    .OutputEpisodeFields = kOutputFields,
};

// The record-field number rule; an absent field is created empty.
int64_t ReadCount(GroupingRecord& period, const FieldKey& field) {
  return LeadingInt(period.Fields.Read(field));
}

}  // namespace

ACCProcessor::ACCProcessor() : BoundMode(kDescription) {}

bool ACCProcessor::Bind(const ReferenceData& data, const NeedResolver& found) {
  bound_.Validator = MakeValidator(data);
  if (!bound_.Evaluator.BindQualifierLists(found)) return false;
  bound_.Units = found.Triggers(need::kAcc1Units);
  return bound_.Units != nullptr;
}

bool ACCProcessor::GroupSpell(SpellData& spell) const {
  bool allGrouped = true;
  for (GroupingRecord& period : spell.Episodes) {
    TraceSink* const trace = period.Trace;
    TraceStep whole(trace, TracedName(period, "episode"));
    if (bound_.Validator) RunStep(trace, "validation", [&] { bound_.Validator->Validate(period); });

    TextList& days = period.Lists.Get(Field<"ACCDays">());
    days.reserve(days.size() + std::size(kDayCountFields));
    for (std::string_view field : kDayCountFields) days.emplace_back(period.Fields.ValueOr(field));

    RunStep(trace, "unit function HRG", [&] { LookUpHrg(period); });
    MeasurePeriod(period);

    if (!period.Errors.empty()) {
      TraceStep step(trace, "error outcome");
      SetError(period, "the period has errors");
      allGrouped = false;
    } else {
      period.Success = true;
    }
  }
  spell.Spell.Success = allGrouped;
  return true;
}

void ACCProcessor::LookUpHrg(GroupingRecord& period) const {
  if (bound_.Units == nullptr) return;
  // Validation has inserted a missing unit function as a blank one.
  const std::string* unit = period.Fields.Find(Field<"ACC_CCUF">());
  if (unit == nullptr) return;
  const TriggerList* triggers = FindTriggers(bound_.Units, *unit);
  if (triggers == nullptr) return;
  TriggerMatch match;
  if (!MatchTriggers(bound_.Evaluator, period, *triggers, true, &match)) return;
  period.Fields.Set(Field<"HRG">(), match.Entry->Hrg);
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
      PeriodLength(period.Fields.ValueOr(Field<"CC_Start_Date">()), period.Fields.ValueOr(Field<"CC_Discharge_Date">()));
  const int64_t levelDays = ReadCount(period, Field<"CCL2D">()) + ReadCount(period, Field<"CCL3D">());
  const int64_t supportDays = ReadCount(period, Field<"ARSD">()) + ReadCount(period, Field<"BRSD">());
  // Days at a care level or of organ support cannot outnumber the days of
  // the period, and organ support is only given at one of the levels.
  if (length == -1 || levelDays > length || supportDays > length || supportDays > levelDays) {
    period.Fields.Get(Field<"Flag">()) = 'F';
  }
  period.Fields.Set(Field<"Calc_CC_Days">(), Decimal(length));
}

}  // namespace vn
