#include "modes/pcc/pccprocessor.h"

#include <string>
#include <string_view>

#include "engine/dominant.h"
#include "engine/fieldkeys.h"
#include "engine/triggers.h"
#include "model/dates.h"
#include "model/text.h"
#include "refdata/bindings.h"

namespace vn {

namespace {

constexpr std::string_view kInputFields[] = {"PROCODET", "CCDate", "DISDATE",   "DISMETH",
                                             "PCC_CCUF", "CCAC",   "Procedure", "Diagnosis"};

// "13" counts on at most this many days of one request.
constexpr int32_t kMaxDaysWith13 = 7;
// Days in a row that "52" or "53" may lead to the long-stay HRG before the
// code is replaced.
constexpr int32_t kMaxRunDays = 90;
constexpr std::string_view kLongRunHrg = "XB06Z";

constexpr std::string_view kOutputFields[] = {"HRG"};

constexpr Need kNeeds[] = {need::kApproach, need::kSite, need::kPccHier, need::kPcc1Activity, need::kPcc2Hrg6};

constexpr FieldCheckSpec kChecks[] = {
    {.Field = "PCC_CCUF", .List = "PCC_CCUF"},
    {.Field = "CCAC", .List = "CCAC", .Optional = true},
    {.Field = "DISMETH", .List = "DISMETH"},
    {.Field = "Diagnosis", .List = "ICD", .Optional = true},
    {.Field = "Procedure", .List = "OPCS", .Optional = true},
};

constexpr ModeDescription kDescription = {
    .Name = "PCC",
    .Description = "Paediatric Critical Care (PCC)",
    .MaxEpisodes = 99,
    .Needs = kNeeds,
    .Checks = kChecks,
    .InputEpisodeFields = kInputFields,
    .OutputEpisodeFields = kOutputFields,
};

}  // namespace

PCCProcessor::PCCProcessor() : BoundMode(kDescription) {}

bool PCCProcessor::Bind(const ReferenceData& data, const NeedResolver& found) {
  bound_.Validator = MakeValidator(data);
  if (!bound_.Evaluator.BindQualifierLists(found)) return false;
  bound_.Hierarchy = found.List(need::kPccHier);
  if (bound_.Hierarchy == nullptr) return false;
  bound_.Activity = found.Triggers(need::kPcc1Activity);
  if (bound_.Activity == nullptr) return false;
  bound_.Hrg6 = found.Triggers(need::kPcc2Hrg6);
  return bound_.Hrg6 != nullptr;
}

bool PCCProcessor::GroupSpell(SpellData& spell) const {
  RunCounters counters;
  bool allGrouped = true;
  for (GroupingRecord& day : spell.Episodes) {
    TraceSink* const trace = day.Trace;
    TraceStep whole(trace, TracedName(day, "episode"));
    const bool passed = RunStep(trace, "validation", [&] { return PrepareDay(day); });

    // "13" is kept on the first seven days that carry it; a day left with
    // no activity code gets "99".
    TextList& codes = day.Lists.Get(Field<"CCAC">());
    bool has13 = false;
    std::size_t remaining = 0;
    for (std::string& code : codes) {
      if (code == "13") {
        if (counters.DaysWith13 >= kMaxDaysWith13) {
          code.clear();
        } else {
          has13 = true;
        }
      }
      if (!code.empty()) ++remaining;
    }
    if (has13) ++counters.DaysWith13;
    if (remaining == 0) codes.emplace_back("99");

    // Discharge by death counts only on the day of discharge.
    std::string& dischargeMethod = day.Fields.Get(Field<"DISMETH">());
    const std::string& careDate = day.Fields.Get(Field<"CCDate">());
    const std::string& dischargeDate = day.Fields.Get(Field<"DISDATE">());
    if (dischargeMethod == "4" && careDate != dischargeDate) dischargeMethod = "9";

    if (passed) RunStep(trace, "HRG", [&] { DeriveHrg(day, counters); });

    if (!day.Errors.empty()) {
      TraceStep step(trace, "error outcome");
      SetError(day, "the day has errors");
      allGrouped = false;
    } else {
      day.Success = true;
    }
  }
  spell.Spell.Success = allGrouped;
  return true;
}

bool PCCProcessor::PrepareDay(GroupingRecord& day) const {
  if (!bound_.Validator) return false;
  const bool careDateOk = CheckDateField(day, "CCDate");
  const bool dischargeDateOk = CheckDateField(day, "DISDATE");
  for (std::string& code : day.Lists.Get(Field<"Diagnosis">())) UpperAscii(code);
  for (std::string& code : day.Lists.Get(Field<"Procedure">())) UpperAscii(code);
  const bool valid = bound_.Validator->Validate(day);
  return careDateOk && dischargeDateOk && valid;
}

void PCCProcessor::DeriveHrg(GroupingRecord& day, RunCounters& counters) const {
  if (!Prepared()) return;
  // A day without a ranked code neither extends nor breaks a run.
  if (!DeriveFromDominantCode(day)) return;
  LimitLongRun(day, "52", "57", counters.Run52);
  LimitLongRun(day, "53", "58", counters.Run53);
}

bool PCCProcessor::DeriveFromDominantCode(GroupingRecord& day) const {
  // Only positive ranks count. A blank entry is a removed code (a "13"
  // beyond the seventh day, or a gap in the request).
  const TextList& codes = day.Lists.Get(Field<"CCAC">());
  const DominantCode found = FindDominantCode(codes, {.Ranks = bound_.Hierarchy, .Above = 0, .Hierarchy = "PCCHier"}, day.Trace);
  if (!found) return false;
  std::string& dominant = day.Fields.Get(Field<"DomCC">());
  dominant = *found.Code;
  day.Fields.Set(Field<"GateTriggerPos">(), Decimal(static_cast<int64_t>(found.Position)));
  day.Fields.Set(Field<"GateTriggerField">(), "CCAC");

  const TriggerList* triggers = FindTriggers(bound_.Activity, dominant);
  if (triggers == nullptr) return true;
  TriggerMatch match;
  if (!MatchTriggers(bound_.Evaluator, day, *triggers, true, &match)) return true;
  const std::string& hrg = match.Entry->Hrg;
  day.Fields.Set(Field<"HRG">(), hrg);
  if (StartsWith(match.Entry->ErrorCode, "UZ")) day.Fields.Set(Field<"HRG_ERROR">(), match.Entry->ErrorCode);

  // The HRG's first four characters select the final HRG.
  const TriggerList* refinements = FindTriggers(bound_.Hrg6, std::string_view(hrg).substr(0, 4));
  if (refinements == nullptr) return true;
  TriggerMatch refined;
  if (MatchTriggers(bound_.Evaluator, day, *refinements, true, &refined)) {
    day.Fields.Set(Field<"HRG">(), refined.Entry->Hrg);
  }
  return true;
}

void PCCProcessor::LimitLongRun(GroupingRecord& day, std::string_view code, std::string_view replacement,
                                int32_t& run) const {
  if (day.Fields.ValueOr(Field<"HRG">()) != kLongRunHrg || day.Fields.ValueOr(Field<"DomCC">()) != code) {
    run = 0;
    return;
  }
  if (++run <= kMaxRunDays) return;
  for (std::string& activity : day.Lists.Get(Field<"CCAC">())) {
    if (activity == code) activity.assign(replacement.data(), replacement.size());
  }
  DeriveFromDominantCode(day);
}

}  // namespace vn
