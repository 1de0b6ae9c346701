#include "modes/ncc/nccprocessor.h"

#include <algorithm>
#include <string>

#include "engine/dominant.h"
#include "engine/fieldkeys.h"
#include "engine/triggers.h"
#include "model/dates.h"
#include "model/text.h"
#include "refdata/bindings.h"

namespace vn {

namespace {

constexpr std::string_view kInputFields[] = {"PROCODET", "CCDate", "DISDATE", "NCC_CCUF", "Age_days",
                                             "DISMETH",  "GestLen", "PerWt",  "CCAC"};

constexpr std::string_view kLowWeightBand = "0001_2000";
constexpr std::string_view kHighWeightBand = "2001_9999";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kOutputFields[] = {"HRG"};

constexpr Need kNeeds[] = {need::kApproach, need::kSite, need::kNccHier, need::kNcc1Activity};

// The weight band is reported as the weight the host sent.
constexpr FieldCheckSpec kChecks[] = {
    {.Field = "DISMETH", .List = "DISMETH"},
    {.Field = "Age_days", .List = "Age_days", .Replacement = "0"},
    {.Field = "CCAC", .List = "CCAC", .Optional = true},
    {.Field = "NCC_CCUF", .List = "NCC_CCUF"},
    {.Field = "PerWtBand", .List = "PerWtBand", .ReportAs = "PerWt"},
    {.Field = "GestLen", .List = "GestLen", .Replacement = "0"},
};

constexpr ModeDescription kDescription = {
    .Name = "NCC",
    .Description = "Neonatal Critical Care (NCC)",
    .MaxEpisodes = 99,
    .ErrorFlag = MethodFlag::kReported,
    .SpellNeedsEveryRecord = false,  // the spell succeeds when it has no error of its own
    .Needs = kNeeds,
    .Checks = kChecks,
    .InputEpisodeFields = kInputFields,
    .OutputEpisodeFields = kOutputFields,
};

}  // namespace

std::string_view WeightBand(std::string_view weight) {
  // A well-formed weight has at most three digits on either side of an
  // optional point, so it is held exactly in thousandths. Comparing
  // thousandths classifies every such text as a single-precision reading
  // would: the nearest float to any of them lies far closer than half a
  // thousandth, and 2 and 10 are exact.
  int32_t whole = 0;
  int32_t fraction = 0;
  int wholeDigits = 0;
  int fractionDigits = 0;
  bool seenPoint = false;
  for (char c : weight) {
    if (c == '.') {
      if (seenPoint) return {};
      seenPoint = true;
    } else if (!IsDigit(c)) {
      return {};
    } else if (seenPoint) {
      if (++fractionDigits > 3) return {};
      fraction = fraction * 10 + (c - '0');
    } else {
      if (++wholeDigits > 3) return {};
      whole = whole * 10 + (c - '0');
    }
  }
  if (wholeDigits + fractionDigits == 0) return {};  // no number to read
  for (int i = fractionDigits; i < 3; ++i) fraction *= 10;
  const int32_t thousandths = whole * 1000 + fraction;
  if (thousandths > 0 && thousandths <= 2000) return kLowWeightBand;
  if (thousandths > 2000 && thousandths < 10000) return kHighWeightBand;
  return {};
}

NCCProcessor::NCCProcessor() : BoundMode(kDescription) {}

bool NCCProcessor::Bind(const ReferenceData& data, const NeedResolver& found) {
  bound_.Validator = MakeValidator(data);
  if (!bound_.Evaluator.BindQualifierLists(found)) return false;
  bound_.Hierarchy = found.List(need::kNccHier);
  if (bound_.Hierarchy == nullptr) return false;
  bound_.Activity = found.Triggers(need::kNcc1Activity);
  return bound_.Activity != nullptr;
}

bool NCCProcessor::GroupSpell(SpellData& spell) const {
  for (GroupingRecord& day : spell.Episodes) {
    TraceSink* const trace = day.Trace;
    TraceStep whole(trace, TracedName(day, "episode"));
    // A band given by the host wins over the one its weight would give.
    if (const std::string* weight = day.Fields.Find(Field<"PerWt">())) {
      const std::string_view band = WeightBand(*weight);
      day.Fields.Add(Field<"PerWtBand">(), band.empty() ? std::string_view(*weight) : band);
    }

    const bool hadNoCodes = day.Lists.Get(Field<"CCAC">()).empty();
    const bool prepared = RunStep(trace, "validation", [&] { return PrepareDay(day); });
    if (prepared) {
      TraceStep step(trace, "HRG");
      AddImpliedCodes(day, hadNoCodes);
      DeriveHrg(day);
    }

    if (!day.Errors.empty()) {
      TraceStep step(trace, "error outcome");
      SetError(day, "the day has errors");
    } else {
      day.Success = true;
    }
  }
  spell.Spell.Success = spell.Spell.Errors.empty();
  return true;
}

bool NCCProcessor::PrepareDay(GroupingRecord& day) const {
  if (!bound_.Validator) return false;
  const bool careDateOk = CheckDateField(day, "CCDate");
  const bool dischargeDateOk = CheckDateField(day, "DISDATE");
  const bool valid = bound_.Validator->Validate(day);
  return careDateOk && dischargeDateOk && valid;
}

void NCCProcessor::AddImpliedCodes(GroupingRecord& day, bool hadNoCodes) {
  const int32_t age = LeadingInt(day.Fields.Read(Field<"Age_days">()));
  const int32_t gestation = LeadingInt(day.Fields.Read(Field<"GestLen">()));
  const std::string& band = day.Fields.Read(Field<"PerWtBand">());
  const std::string& careDate = day.Fields.Read(Field<"CCDate">());
  const std::string& dischargeDate = day.Fields.Read(Field<"DISDATE">());
  const std::string& dischargeMethod = day.Fields.Read(Field<"DISMETH">());
  const std::string& unitFunction = day.Fields.Read(Field<"NCC_CCUF">());
  TextList& codes = day.Lists.Get(Field<"CCAC">());

  // No recorded activity.
  if (hadNoCodes) codes.emplace_back("99");
  // Preterm or low-weight babies in their first days.
  if ((age < 3 && gestation == 35) || (age < 8 && gestation == 34) || gestation < 34 ||
      (age < 3 && band == kLowWeightBand)) {
    codes.emplace_back("09");
  }
  // Death on the day of care, or the activity "03" in unit function "13".
  const bool diedThatDay = careDate == dischargeDate && dischargeMethod == "4";
  const bool activity03InUnit13 =
      unitFunction == "13" && std::find(codes.begin(), codes.end(), "03") != codes.end();
  if (diedThatDay || activity03InUnit13) codes.emplace_back("01");
}

void NCCProcessor::DeriveHrg(GroupingRecord& day) const {
  if (!Prepared()) return;
  // Ranks of 0 or more count.
  const TextList& codes = day.Lists.Get(Field<"CCAC">());
  const DominantCode found = FindDominantCode(codes, {.Ranks = bound_.Hierarchy, .Hierarchy = "NCCHier"}, day.Trace);
  if (!found) return;
  std::string& dominant = day.Fields.Get(Field<"DomCC">());
  dominant = *found.Code;
  const int32_t index = static_cast<int32_t>(found.Position);
  day.Fields.Set(Field<"GateTriggerPos">(), Decimal(index));
  day.Fields.Set(Field<"GateTriggerField">(), "CCAC");

  const TriggerList* triggers = FindTriggers(bound_.Activity, dominant);
  if (triggers == nullptr) return;
  TriggerMatch match;
  if (!MatchTriggers(bound_.Evaluator, day, *triggers, true, &match)) return;
  day.Fields.Set(Field<"HRG">(), match.Entry->Hrg);
  const std::string& errorCode = match.Entry->ErrorCode;
  if (!StartsWith(errorCode, "UZ")) return;
  if (errorCode == "UZ11") {
    day.Errors.push_back(GroupingError::AtPosition("CCAC", dominant, index, kMsgUZ11, kSectionEpisode));
  } else if (errorCode == "UZ21") {
    day.Errors.push_back(GroupingError::AtPosition("CCAC", dominant, index, kMsgUZ21, kSectionEpisode));
  } else {
    day.Fields.Set(Field<"HRG_ERROR">(), errorCode);
  }
}

}  // namespace vn
