#include "modes/nac/nacprocessor.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "engine/codedeletelogic.h"
#include "engine/dominant.h"
#include "engine/triggers.h"
#include "engine/unbundling.h"

namespace vn {

namespace {

constexpr std::string_view kErrorHrg = "UZ01Z";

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

}  // namespace

void NACProcessor::Reset() {
  ClearFieldLists();
  validator_.reset();
  evaluator_ = RuleEvaluator();
  deletion_ = CodeDeletion();
  data_ = nullptr;
  combinations_ = CombinationReplacer();
  unbundling_ = Unbundling();
  spc_ = Spc();
  procedures_ = ProcedureTriggers();
  selection_ = Selection();
  mainSpecialty_ = nullptr;
  complete_ = false;
}

bool NACProcessor::Prepare(ReferenceData& data) {
  Reset();

  // The validator always exists once preparation has started; a check whose
  // validation list is missing is left out.
  validator_ = std::make_unique<EpisodeValidator>(&data.ValidationLists);
  validator_->AddField("Age", "Age", false);
  validator_->AddField("SEX", "SEX", false);
  validator_->AddField("MAINSPEF", "MAINSPEF", false);
  validator_->AddField("TRETSPEF", "TRETSPEF", false);
  validator_->AddField("FIRSTATT", "FIRSTATT", false);
  validator_->AddField("Procedure", "OPCS", true);

  if (!deletion_.Make(data)) return false;
  if (!evaluator_.BindQualifierLists(data)) return false;
  if (!combinations_.Make(&evaluator_, &deletion_, data)) return false;

  if (!MakeUnbundlingGroups(data,
                            {"Uassess", "UChem1", "UChem2", "UDrugs", "URad", "URadiot1", "URadiot2",
                             "Urehab", "URenal"},
                            &unbundling_.Groups)) {
    unbundling_.Groups.clear();  // a partial list must not group
    return false;
  }
  unbundling_.Evaluator = &evaluator_;
  unbundling_.Deletion = &deletion_;

  spc_.Map = FindTriggerMap(data, "USPC2", "TRETSPEF");
  if (spc_.Map == nullptr) return false;
  spc_.Evaluator = &evaluator_;

  if (!procedures_.Make(&evaluator_, data)) return false;

  Selection selection;
  selection.Evaluator = &evaluator_;
  selection.ProcHier = FindList(data, "ProcHier");
  if (selection.ProcHier == nullptr) return false;
  selection.Outpatient = FindTriggerMap(data, "Core1", "OPCS");
  if (selection.Outpatient == nullptr) return false;
  selection.Default = FindTriggerMap(data, "Core5", "Default");
  if (selection.Default == nullptr) return false;
  selection_ = selection;

  mainSpecialty_ = FindTriggerMap(data, "Core6", "MAINSPEF");
  if (mainSpecialty_ == nullptr) return false;

  data_ = &data;
  inputEpisode_ = {"Age", "SEX", "MAINSPEF", "TRETSPEF", "FIRSTATT", "Procedure"};
  outputEpisode_ = {"HRG", "GroupingMethodFlag", "DGVP", "ALT_HRG", "UnbundledHRG"};
  complete_ = true;
  return true;
}

bool NACProcessor::Group(SpellData& spell) const {
  spell.Spell.Success = false;
  if (validator_ == nullptr) {
    spell.Spell.Errors.push_back(GroupingError::FreeText("PLUGIN", "NAC Processor has not been initalised"));
    return false;
  }
  if (spell.Episodes.empty()) return true;

  bool allGrouped = true;
  for (GroupingRecord& episode : spell.Episodes) {
    episode.Success = false;
    const bool valid = PrepareEpisode(episode);
    episode.Lists.Get("ProcedureOld") = *episode.Lists.Find("Procedure");
    episode.Fields.Set("EpiDur", "0");
    ApplyCombinations(combinations_, episode);
    const bool unbundled = UnbundleProcedures(episode);
    AddSpcHrg(episode);
    DeriveProcHrg(procedures_, episode);
    SelectHrg(episode);

    // A mode whose preparation stopped part-way has lost tables the HRG
    // depends on: its attendances fail rather than pass without an HRG. An
    // attendance given the error HRG here is unsuccessful even when no
    // error message goes with it (an invalid-procedure row whose error code
    // has no message of its own, or missing tables).
    const bool failed = !valid || !unbundled || !complete_;
    if (failed) {
      episode.Fields.Set("HRG", kErrorHrg);
      episode.Fields.Set("GroupingMethodFlag", "U");
    }
    if (episode.Fields.ValueOr("HRG") == kErrorHrg) episode.Fields.Set("ALT_HRG", "");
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
  episode.Lists.Get("Diagnosis");
  episode.Lists.Get("DiagnosisCC");
  for (std::string& code : episode.Lists.Get("Procedure")) UpperAscii(code);
  return validator_->Validate(episode);
}

// Each procedure is offered to the nine trigger sets in order; the first
// that matches earns its unbundled HRG and consumes the code (with its
// qualifiers and the codes its rules named), so a consumed code is passed
// over when the walk reaches it.
bool NACProcessor::UnbundleProcedures(GroupingRecord& episode) const {
  if (!unbundling_.Bound()) return false;
  bool result = true;
  episode.Fields.Set("GateTriggerField", "Procedure");
  const TextList& procedures = episode.Lists.Get("Procedure");
  for (std::size_t p = 0; p < procedures.size(); ++p) {
    if (procedures[p].empty()) continue;
    SetDecimal(episode.Fields, "GateTriggerPos", p);
    MatchUnbundlingGroups(unbundling_.Groups, *unbundling_.Evaluator, *unbundling_.Deletion,
                          static_cast<int32_t>(p), true, episode, &result);
  }
  return result;
}

void NACProcessor::AddSpcHrg(GroupingRecord& episode) const {
  if (!spc_.Bound()) return;
  const std::string_view days = DayCount(episode, "SPCDAYS");
  const TriggerList* triggers = FindTriggers(spc_.Map, episode.Fields.Get("TRETSPEF"));
  if (triggers == nullptr) return;
  TriggerMatch match;
  if (!MatchTriggers(*spc_.Evaluator, episode, *triggers, false, &match)) return;
  if (match.Entry->Hrg == "UZ99") return;  // no SPC HRG applies
  std::string text;
  text.reserve(match.Entry->Hrg.size() + 1 + days.size());
  text += match.Entry->Hrg;
  text += '*';
  text += days;
  episode.Lists.Get("UnbundledHRG").push_back(std::move(text));
}

void NACProcessor::SelectHrg(GroupingRecord& episode) const {
  if (!selection_.Bound()) return;
  FieldMap& fields = episode.Fields;
  if (!episode.Errors.empty()) {
    fields.Set("HRG", kErrorHrg);
    fields.Set("GroupingMethodFlag", "U");
    return;
  }
  if (const std::string* procHrg = fields.Find("ProcHRG"); procHrg != nullptr && !procHrg->empty()) {
    fields.Set("HRG", *procHrg);
    fields.Set("GroupingMethodFlag", "P");
    return;
  }

  // The procedures as they stand now, after combinations and deletions.
  const TextList& procedures = episode.Lists.Get("Procedure");
  const bool withX622 = std::any_of(procedures.begin(), procedures.end(),
                                    [](const std::string& code) { return code == "X622" || code == "X623"; });
  const DominantCode outpatient = FindDominantCode(procedures, {.Ranks = selection_.ProcHier, .Prefix = "X62"});
  TriggerMatch match;
  if (outpatient) {
    const TriggerList* triggers = FindTriggers(selection_.Outpatient, *outpatient.Code);
    if (triggers != nullptr && MatchTriggers(*selection_.Evaluator, episode, *triggers, false, &match)) {
      if (StartsWith(match.Entry->ErrorCode, "UZ")) fields.Set("HRG_ERROR", match.Entry->ErrorCode);
      fields.Set("HRG", match.Entry->Hrg);
      fields.Set("GroupingMethodFlag", "P");
      return;
    }
  }

  if (const TriggerList* defaults = FindTriggers(selection_.Default, "0");
      defaults != nullptr && MatchTriggers(*selection_.Evaluator, episode, *defaults, false, &match)) {
    fields.Set("HRG", match.Entry->Hrg);
    fields.Set("GroupingMethodFlag", "G");
    return;
  }

  fields.Set("HRG", FirstAttendanceHrg(fields.ValueOr("FIRSTATT"), withX622));
  fields.Set("GroupingMethodFlag", "O");
}

}  // namespace vn
