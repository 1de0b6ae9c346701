#include "modes/nac/nacprocessor.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "engine/codedeletelogic.h"
#include "engine/dominant.h"
#include "engine/fieldkeys.h"
#include "engine/triggers.h"
#include "engine/unbundling.h"
#include "model/catalogue.h"

namespace vn {

namespace {

// Writes `value` in decimal into the field without a temporary string.
void SetDecimal(FieldMap& fields, std::string_view name, std::size_t value) {
  char text[24];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  fields.Set(name, std::string_view(text, static_cast<std::size_t>(end - text)));
}

// The outpatient default when nothing else gave an HRG: the first-attendance
// flag picks the row, an "X622"/"X623" procedure the column.
std::string_view FirstAttendanceHrg(std::string_view firstAttendance, bool withX622) {
  if (firstAttendance == "3") return withX622 ? "WF02D" : "WF01D";
  if (firstAttendance == "4") return withX622 ? "WF02C" : "WF01C";
  if (firstAttendance == "1") return withX622 ? "WF02B" : "WF01B";
  return withX622 ? "WF02A" : "WF01A";
}

constexpr Need kNeeds[] = {need::kApproach,   need::kSite,      need::kUassess,  need::kUChem1,
                           need::kUChem2,     need::kUDrugs,    need::kURad,     need::kURadiot1,
                           need::kURadiot2,   need::kUrehab,    need::kURenal,   need::kUspc2,
                           need::kCore1Opcs,  need::kProcHier,  need::kCore5Default, need::kCore6Mainspef};

// A check whose validation list is missing is left out.
constexpr FieldCheckSpec kChecks[] = {
    {.Field = "Age", .List = "Age"},
    {.Field = "SEX", .List = "SEX"},
    {.Field = "MAINSPEF", .List = "MAINSPEF"},
    {.Field = "TRETSPEF", .List = "TRETSPEF"},
    {.Field = "FIRSTATT", .List = "FIRSTATT"},
    {.Field = "Procedure", .List = "OPCS", .Optional = true},
};

constexpr std::string_view kInputFields[] = {"Age", "SEX", "MAINSPEF", "TRETSPEF", "FIRSTATT", "Procedure"};
constexpr std::string_view kOutputFields[] = {"HRG", "GroupingMethodFlag", "DGVP", "ALT_HRG", "UnbundledHRG"};

constexpr ModeDescription kDescription = {
    .Name = "NAC",
    .Description = "Non-Admitted Consultations (NAC)",
    .ErrorFlag = MethodFlag::kReported,
    .Needs = kNeeds,
    .Checks = kChecks,
    .InputEpisodeFields = kInputFields,
    .OutputEpisodeFields = kOutputFields,
};

}  // namespace

NACProcessor::NACProcessor() : BoundMode(kDescription) {}

bool NACProcessor::Bind(const ReferenceData& data, const NeedResolver& found) {
  // The validator always exists once preparation has started.
  bound_.Validator = MakeValidator(data);

  if (!bound_.Deletion.Bind(found)) return false;
  if (!bound_.Evaluator.BindQualifierLists(found)) return false;
  if (!bound_.Combinations.Bind(&bound_.Evaluator, &bound_.Deletion, found)) return false;

  NacUnbundling& unbundling = bound_.Unbundling;
  if (!BindUnbundlingGroups(found, need::kUnbundlingFirst, &unbundling.Groups) ||
      !BindUnbundlingGroups(found, need::kUnbundlingSecond, &unbundling.Groups)) {
    unbundling.Groups.clear();  // a partial list must not group
    return false;
  }
  unbundling.Evaluator = &bound_.Evaluator;
  unbundling.Deletion = &bound_.Deletion;
  const std::vector<UnbundlingGroup>* groups[] = {&unbundling.Groups};
  bound_.UnbundlingCodes.Build(groups);

  bound_.Spc.Map = found.Triggers(need::kUspc2);
  if (bound_.Spc.Map == nullptr) return false;
  bound_.Spc.Evaluator = &bound_.Evaluator;

  if (!bound_.Procedures.Bind(&bound_.Evaluator, found)) return false;

  NacSelection selection;
  selection.Evaluator = &bound_.Evaluator;
  selection.ProcHier = found.List(need::kProcHier);
  if (selection.ProcHier == nullptr) return false;
  selection.Outpatient = found.Triggers(need::kCore1Opcs);
  if (selection.Outpatient == nullptr) return false;
  selection.Default = found.Triggers(need::kCore5Default);
  if (selection.Default == nullptr) return false;
  bound_.Selection = selection;
  bound_.Defaults.Build(FindTriggers(selection.Default, "0"));
  return true;
}

namespace {

// The selection case taken, with the HRG and flag it gave; when the HRG
// chosen is the error HRG of the reference data, that is why.
void TraceSelection(GroupingRecord& episode, std::string_view why) {
  if (episode.Trace == nullptr) return;
  const std::string_view hrg = episode.Fields.ValueOr(Field<"HRG">(), kErrorHrg);
  episode.Trace->Fact(TraceFact{.Kind = TraceKind::kSelection,
                                .Subject = why,
                                .Value = hrg,
                                .Detail = episode.Fields.ValueOr(Field<"GroupingMethodFlag">(), kErrorFlag)});
  if (hrg == kErrorHrg && why != "the record has errors") {
    const std::string words = std::string(why) + " is the error HRG in the reference data";
    episode.Trace->Fact(TraceFact{.Kind = TraceKind::kErrorReason, .Subject = kErrorHrg, .Detail = words});
  }
}

}  // namespace

bool NACProcessor::GroupSpell(SpellData& spell) const {
  spell.Spell.Success = false;
  if (State() == Preparation::kNever) {
    spell.Spell.Errors.push_back(GroupingError::FreeText("PLUGIN", kTextNacNotPrepared));
    return false;
  }
  if (spell.Episodes.empty()) return true;

  bool allGrouped = true;
  for (GroupingRecord& episode : spell.Episodes) {
    TraceSink* const trace = episode.Trace;
    TraceStep whole(trace, TracedName(episode, "episode"));
    episode.Success = false;
    const bool valid = RunStep(trace, "validation", [&] { return PrepareEpisode(episode); });
    episode.Lists.Get(Field<"ProcedureOld">()) = *episode.Lists.Find(Field<"Procedure">());
    episode.Fields.Set(Field<"EpiDur">(), "0");
    RunStep(trace, "combinations", [&] { ApplyCombinations(bound_.Combinations, episode); });
    const bool unbundled = RunStep(trace, "unbundled HRGs", [&] { return UnbundleProcedures(episode); });
    RunStep(trace, "SPC HRG", [&] { AddSpcHrg(episode); });
    RunStep(trace, "procedure HRG", [&] { DeriveProcHrg(bound_.Procedures, episode); });
    RunStep(trace, "selection", [&] { SelectHrg(episode); });

    // A mode whose preparation stopped part-way has lost tables the HRG
    // depends on: its attendances fail rather than pass without an HRG. An
    // attendance given the error HRG here is unsuccessful even when no
    // error message goes with it (an invalid-procedure row whose error code
    // has no message of its own, or missing tables).
    const bool failed = !valid || !unbundled || !Prepared();
    if (failed) {
      TraceStep step(trace, "error outcome");
      SetError(episode, !valid       ? "the attendance failed its checks"
                        : !unbundled ? "an unbundled HRG is UZ01Z, or the unbundling tables are missing"
                                     : "the mode's preparation stopped part-way");
    }
    if (episode.Fields.ValueOr(Field<"HRG">()) == kErrorHrg) episode.Fields.Set(Field<"ALT_HRG">(), "");
    if (failed || !episode.Errors.empty()) {
      allGrouped = false;
    } else {
      episode.Success = true;
    }
  }
  spell.Spell.Success = allGrouped;
  return true;
}

bool NACProcessor::PrepareEpisode(GroupingRecord& episode) const {
  episode.Lists.Get(Field<"Diagnosis">());
  episode.Lists.Get(Field<"DiagnosisCC">());
  for (std::string& code : episode.Lists.Get(Field<"Procedure">())) UpperAscii(code);
  return bound_.Validator->Validate(episode);
}

// Each procedure is offered to the nine trigger sets in order; the first
// that matches earns its unbundled HRG and consumes the code (with its
// qualifiers and the codes its rules named), so a consumed code is passed
// over when the walk reaches it.
bool NACProcessor::UnbundleProcedures(GroupingRecord& episode) const {
  if (!bound_.Unbundling.Bound()) return false;
  const UnbundlingPass pass = {.Groups = &bound_.Unbundling.Groups, .Evaluator = bound_.Unbundling.Evaluator,
                               .Deletion = bound_.Unbundling.Deletion, .ReportCodingErrors = true};
  bool result = true;
  episode.Fields.Set(Field<"GateTriggerField">(), "Procedure");
  const TextList& procedures = episode.Lists.Get(Field<"Procedure">());
  // A code no trigger set keys runs no rule: its position is written only
  // when a later rule, or the end of the walk, would read it.
  std::size_t visited = procedures.size();
  std::size_t written = procedures.size();
  for (std::size_t p = 0; p < procedures.size(); ++p) {
    if (procedures[p].empty()) continue;
    visited = p;
    const UnbundlingIndex::Groups* keyed = bound_.UnbundlingCodes.Find(procedures[p]);
    if (keyed == nullptr) continue;
    if (written != p) SetDecimal(episode.Fields, "GateTriggerPos", p);
    written = p;
    MatchUnbundlingGroups(pass, static_cast<int32_t>(p), episode, &result, UnbundlingIndex::Keyed(*keyed, 0));
  }
  if (visited != procedures.size() && written != visited) SetDecimal(episode.Fields, "GateTriggerPos", visited);
  return result;
}

void NACProcessor::AddSpcHrg(GroupingRecord& episode) const {
  if (!bound_.Spc.Bound()) return;
  const std::string_view days = DayCount(episode, "SPCDAYS");
  const TriggerList* triggers = FindTriggers(bound_.Spc.Map, episode.Fields.Get(Field<"TRETSPEF">()));
  if (triggers == nullptr) return;
  TriggerMatch match;
  if (!MatchTriggers(*bound_.Spc.Evaluator, episode, *triggers, false, &match)) return;
  if (match.Entry->Hrg == "UZ99") return;  // no SPC HRG applies
  std::string text;
  text.reserve(match.Entry->Hrg.size() + 1 + days.size());
  text += match.Entry->Hrg;
  text += '*';
  text += days;
  episode.Lists.Get(Field<"UnbundledHRG">()).push_back(std::move(text));
}

void NACProcessor::SelectHrg(GroupingRecord& episode) const {
  if (!bound_.Selection.Bound()) return;
  FieldMap& fields = episode.Fields;
  if (!episode.Errors.empty()) {
    TraceSelection(episode, "the record has errors");
    SetError(episode, "the record has errors");
    return;
  }
  if (const std::string* procHrg = fields.Find(Field<"ProcHRG">()); procHrg != nullptr && !procHrg->empty()) {
    fields.Set(Field<"HRG">(), *procHrg);
    fields.Set(Field<"GroupingMethodFlag">(), "P");
    TraceSelection(episode, "the procedure HRG");
    return;
  }

  // The procedures as they stand now, after combinations and deletions.
  const TextList& procedures = episode.Lists.Get(Field<"Procedure">());
  const bool withX622 = std::any_of(procedures.begin(), procedures.end(),
                                    [](const std::string& code) { return code == "X622" || code == "X623"; });
  const DominantCode outpatient = FindDominantCode(procedures, {.Ranks = bound_.Selection.ProcHier, .Prefix = "X62", .Hierarchy = "ProcHier"}, episode.Trace);
  TriggerMatch match;
  if (outpatient) {
    const TriggerList* triggers = FindTriggers(bound_.Selection.Outpatient, *outpatient.Code);
    if (triggers != nullptr && MatchTriggers(*bound_.Selection.Evaluator, episode, *triggers, false, &match)) {
      if (StartsWith(match.Entry->ErrorCode, "UZ")) fields.Set(Field<"HRG_ERROR">(), match.Entry->ErrorCode);
      fields.Set(Field<"HRG">(), match.Entry->Hrg);
      fields.Set(Field<"GroupingMethodFlag">(), "P");
      TraceSelection(episode, "the HRG of the dominant outpatient procedure");
      return;
    }
  }

  if (bound_.Defaults.Match(*bound_.Selection.Evaluator, episode, false, &match)) {
    fields.Set(Field<"HRG">(), match.Entry->Hrg);
    fields.Set(Field<"GroupingMethodFlag">(), "G");
    TraceSelection(episode, "the global exception");
    return;
  }

  fields.Set(Field<"HRG">(), FirstAttendanceHrg(fields.ValueOr(Field<"FIRSTATT">()), withX622));
  fields.Set(Field<"GroupingMethodFlag">(), "O");
  TraceSelection(episode, "the outpatient default for the first or follow-up attendance");
}

}  // namespace vn
