#include "modes/apc/apcprocessor.h"

#include <iterator>

#include "engine/codedeletelogic.h"
#include "engine/triggers.h"
#include "modes/apc/apctexts.h"

namespace vn {

namespace {

// One episode field check: the field, its validation list ("" for a blank
// check only), whether a blank is accepted, the text written over an
// invalid value and the flag field set to "F" on an invalid value.
struct EpisodeCheckRow {
  const char* Name;
  const char* List;
  bool Optional;
  const char* Replacement;
  const char* InvalidFlag;
};

constexpr EpisodeCheckRow kEpisodeChecks[] = {
    {"Age", "Age", false, "0", ""},
    {"SEX", "SEX", false, "", ""},
    {"ADMISORC", "ADMISORC", false, "", ""},
    {"ADMIMETH", "ADMIMETH", false, "", ""},
    {"DISDEST", "DISDEST", false, "", ""},
    {"DISMETH", "DISMETH", false, "", ""},
    {"MAINSPEF", "MAINSPEF", false, "", ""},
    {"TRETSPEF", "TRETSPEF", false, "", ""},
    {"NEOCARE", "NEOCARE", true, "", ""},
    {"Diagnosis", "ICD", true, "", ""},
    {"Procedure", "OPCS", true, "", ""},
    {"EpiDur", "EpiDur", false, "0", "EpiDurV"},
    {"CLASSPAT", "CLASSPAT", false, "", ""},
    {"CRITICALCAREDAYS", "EpiDur", true, "0", ""},
    {"REHABILITATIONDAYS", "EpiDur", true, "0", ""},
    {"SPCDAYS", "EpiDur", true, "0", ""},
    {"Id", "EPIORDER", true, "", ""},
    {"PROCODET", "", false, "", ""},
};

constexpr const char* kConsistentFields[] = {"SEX", "CLASSPAT", "ADMIMETH", "ADMISORC"};

constexpr const char* kInputEpisodeFields[] = {
    "PROCODET", "Age",     "SEX",      "CLASSPAT",  "ADMISORC",         "ADMIMETH",
    "DISDEST",  "DISMETH", "EpiDur",   "MAINSPEF",  "NEOCARE",          "TRETSPEF",
    "Diagnosis", "Procedure", "CRITICALCAREDAYS", "REHABILITATIONDAYS", "SPCDAYS"};

constexpr const char* kOutputSpellFields[] = {
    "HRG",      "GroupingMethodFlag", "DGVP", "PDiag",        "SDiag",    "EpiCount",
    "EpiDur",   "CRITICALCAREDAYS",   "PBC",  "UnbundledHRG", "SpellSSC", "BP"};

constexpr const char* kOutputEpisodeFields[] = {"HRG",    "GroupingMethodFlag", "DGVP",         "PBC",
                                                "EpiDur", "SpellReportFlag",    "UnbundledHRG", "SSC"};

}  // namespace

bool APCProcessor::Prepare(ReferenceData& data) {
  // Everything is rebuilt from empty, so that a failed repeat leaves no
  // binding into an earlier data set behind.
  ClearFieldLists();
  codeDeletion_ = CodeDeletion{};
  combinations_ = CombinationReplacer{};
  unbundling_ = UnbundlingTriggers{};
  unbundlingBound_ = false;
  spc_ = SpcTriggers{};
  procedures_ = ProcedureTriggers{};
  evaluator_ = RuleEvaluator{};
  trauma_ = TraumaTriggers{};
  burns_ = BurnTriggers{};
  exceptions_ = ExceptionTriggers{};
  diagnoses_ = DiagnosisTriggers{};
  episodePbc_ = PbcTriggers{};
  spellPbc_ = PbcTriggers{};
  hierarchies_ = SpellHierarchies{};
  data_ = nullptr;
  abp1_ = Abp1Triggers{};

  // A check whose validation list is missing is simply not added.
  episodeValidator_ = std::make_unique<EpisodeValidator>(&data.ValidationLists);
  for (const EpisodeCheckRow& row : kEpisodeChecks) {
    episodeValidator_->AddField(row.Name, row.List, row.Optional, row.Replacement, "", row.InvalidFlag);
  }
  spellValidator_ = std::make_unique<SpellValidator>(&data.ValidationLists);
  spellValidator_->AddField("Id", "", false);
  spellValidator_->MaxEpisodes = kMaxEpisodes;
  spellValidator_->ConsistentFields.assign(std::begin(kConsistentFields), std::end(kConsistentFields));

  if (!BindAll(data)) return false;
  FillFieldLists();
  return true;
}

bool APCProcessor::BindAll(ReferenceData& data) {
  if (!evaluator_.BindQualifierLists(data)) return false;
  if (!codeDeletion_.Make(data)) return false;
  if (!combinations_.Make(&evaluator_, &codeDeletion_, data)) return false;
  unbundlingBound_ = unbundling_.Make(&evaluator_, &codeDeletion_, data);
  if (!unbundlingBound_) return false;
  if (!spc_.Make(&evaluator_, &codeDeletion_, data)) return false;
  if (!burns_.Make(&evaluator_, data)) return false;
  if (!trauma_.Make(&evaluator_, data)) return false;
  if (!procedures_.Make(&evaluator_, data)) return false;
  if (!exceptions_.Make(&evaluator_, data)) return false;
  if (!diagnoses_.Make(&evaluator_, data)) return false;
  if (!episodePbc_.Make(&evaluator_, data)) return false;
  if (!hierarchies_.Make(data)) return false;
  data_ = &data;
  if (!abp1_.Make(data)) return false;
  return spellPbc_.Make(&evaluator_, data);
}

void APCProcessor::FillFieldLists() {
  inputEpisode_.assign(std::begin(kInputEpisodeFields), std::end(kInputEpisodeFields));
  outputEpisode_.assign(std::begin(kOutputEpisodeFields), std::end(kOutputEpisodeFields));
  outputSpell_.assign(std::begin(kOutputSpellFields), std::end(kOutputSpellFields));
  inputSpell_.clear();
}

bool APCProcessor::GroupEpisode(GroupingRecord& episode) const {
  bool episodeOk = PrepareEpisode(episode);
  episode.Fields.Set("SpellReportFlag", apc::kZero);
  if (!episode.Lists.Contains("ProcedureOld")) {
    // List references stay valid while other lists are inserted.
    const TextList& procedures = episode.Lists.Get("Procedure");
    episode.Lists.Get("ProcedureOld") = procedures;
  }
  DeriveDayCounts(episode);
  DeriveDiagnosisCc(episode);
  ApplyCombinations(combinations_, episode);
  if (!DeriveUnbundledHrgs(episode)) episodeOk = false;
  DeriveSpcHrg(episode);
  DeriveTraumaHrg(episode);
  DeriveBurnHrg(episode);
  DeriveProcHrg(procedures_, episode);
  DeriveExceptHrg(episode);
  DeriveDiagHrg(diagnoses_, episode);
  SelectHrg(episode);
  DerivePbc(episode);

  // Every step has run whatever an earlier one found; a failed episode
  // keeps its candidates and unbundled HRGs but not its HRG.
  if (!episodeOk || !episode.Errors.empty()) {
    episode.Fields.Set("HRG", apc::kErrorHrg);
    episode.Fields.Set("GroupingMethodFlag", apc::kErrorFlag);
    episode.Success = false;
  } else {
    episode.Success = true;
  }
  return episode.Success;
}

bool APCProcessor::Group(SpellData& spell) const {
  for (GroupingRecord& episode : spell.Episodes) GroupEpisode(episode);

  bool spellOk = spellValidator_ != nullptr && spellValidator_->ValidateSpell(spell);
  for (const GroupingRecord& episode : spell.Episodes) spellOk = spellOk && episode.Success;

  if (spell.Episodes.size() == 1) {
    GroupSingleEpisodeSpell(spell, spellOk);
  } else {
    GroupSeveralEpisodeSpell(spell, spellOk);
  }
  return true;
}

}  // namespace vn
