#include "modes/apc/apcprocessor.h"

#include <iterator>
#include <string>
#include <string_view>

#include "engine/codedeletelogic.h"
#include "engine/fieldkeys.h"
#include "engine/triggers.h"

namespace vn {

namespace {

constexpr Need kNeeds[] = {
    need::kApproach,  need::kSite,      need::kUassess,   need::kUChem1,   need::kUChem2,
    need::kUDrugs,    need::kURad,      need::kUnpcc,     need::kURadiot1, need::kURadiot2,
    need::kUrehab,    need::kURenal,    need::kUspc1,     need::kUspc3,    need::kCore7Burns,
    need::kCore3Hrg6, need::kCore4Icd,  need::kCore4Opcs, need::kMtph,     need::kCore1Opcs,
    need::kProcHier,  need::kCore5Exception, need::kCore1Icd, need::kPbc1Icd, need::kDiagHier,
    need::kPnco,      need::kAbp1Hrg7};

// A check whose validation list is missing is simply not added. "PROCODET"
// is checked for a blank only.
constexpr FieldCheckSpec kEpisodeChecks[] = {
    {.Field = "Age", .List = "Age", .Replacement = "0"},
    {.Field = "SEX", .List = "SEX"},
    {.Field = "ADMISORC", .List = "ADMISORC"},
    {.Field = "ADMIMETH", .List = "ADMIMETH"},
    {.Field = "DISDEST", .List = "DISDEST"},
    {.Field = "DISMETH", .List = "DISMETH"},
    {.Field = "MAINSPEF", .List = "MAINSPEF"},
    {.Field = "TRETSPEF", .List = "TRETSPEF"},
    {.Field = "NEOCARE", .List = "NEOCARE", .Optional = true},
    {.Field = "Diagnosis", .List = "ICD", .Optional = true},
    {.Field = "Procedure", .List = "OPCS", .Optional = true},
    {.Field = "EpiDur", .List = "EpiDur", .Replacement = "0", .InvalidFlag = "EpiDurV"},
    {.Field = "CLASSPAT", .List = "CLASSPAT"},
    {.Field = "CRITICALCAREDAYS", .List = "EpiDur", .Optional = true, .Replacement = "0"},
    {.Field = "REHABILITATIONDAYS", .List = "EpiDur", .Optional = true, .Replacement = "0"},
    {.Field = "SPCDAYS", .List = "EpiDur", .Optional = true, .Replacement = "0"},
    {.Field = "Id", .List = "EPIORDER", .Optional = true},
    {.Field = "PROCODET"},
};


constexpr std::string_view kInputEpisodeFields[] = {
    "PROCODET", "Age",     "SEX",      "CLASSPAT",  "ADMISORC",         "ADMIMETH",
    "DISDEST",  "DISMETH", "EpiDur",   "MAINSPEF",  "NEOCARE",          "TRETSPEF",
    "Diagnosis", "Procedure", "CRITICALCAREDAYS", "REHABILITATIONDAYS", "SPCDAYS"};

constexpr std::string_view kOutputSpellFields[] = {
    "HRG",      "GroupingMethodFlag", "DGVP", "PDiag",        "SDiag",    "EpiCount",
    "EpiDur",   "CRITICALCAREDAYS",   "PBC",  "UnbundledHRG", "SpellSSC", "BP"};

constexpr std::string_view kOutputEpisodeFields[] = {"HRG",    "GroupingMethodFlag", "DGVP",         "PBC",
                                                     "EpiDur", "SpellReportFlag",    "UnbundledHRG", "SSC"};

constexpr ModeDescription kDescription = {
    .Name = "APC",
    .Description = "Admitted Patient Care (APC)",
    .MaxEpisodes = APCProcessor::kMaxEpisodes,
    .HideSpellOutput = false,
    .ErrorFlag = MethodFlag::kReported,
    .Needs = kNeeds,
    .Checks = kEpisodeChecks,
    .InputEpisodeFields = kInputEpisodeFields,
    .OutputEpisodeFields = kOutputEpisodeFields,
    .OutputSpellFields = kOutputSpellFields,
};

}  // namespace

APCProcessor::APCProcessor() : BoundMode(kDescription) {}

bool APCProcessor::Bind(const ReferenceData& data, const NeedResolver& found) {
  ApcBindings& b = bound_;
  b.EpisodeChecks = MakeValidator(data);
  b.SpellChecks = std::make_unique<SpellValidator>(&data.ValidationLists);
  b.SpellChecks->AddField({.Field = "Id"});
  b.SpellChecks->MaxEpisodes = kMaxEpisodes;
  b.SpellChecks->ConsistentFields = {Field<"SEX">(), Field<"CLASSPAT">(), Field<"ADMIMETH">(), Field<"ADMISORC">()};

  if (!b.Evaluator.BindQualifierLists(found)) return false;
  if (!b.Deletion.Bind(found)) return false;
  if (!b.Combinations.Bind(&b.Evaluator, &b.Deletion, found)) return false;
  b.UnbundlingBound = b.Unbundling.Bind(&b.Evaluator, &b.Deletion, found);
  if (!b.UnbundlingBound) return false;
  const std::vector<UnbundlingGroup>* lists[] = {&b.Unbundling.First, &b.Unbundling.Second};
  b.UnbundlingCodes.Build(lists);
  if (!b.Spc.Bind(&b.Evaluator, found)) return false;
  if (!b.Burns.Bind(&b.Evaluator, found)) return false;
  b.BurnScreen.Build(b.Burns.Burns);
  if (!b.Trauma.Bind(&b.Evaluator, found)) return false;
  if (!b.Procedures.Bind(&b.Evaluator, found)) return false;
  b.ProcHierRanks.Build(*b.Procedures.ProcHier);
  b.Procedures.FlatProcHier = &b.ProcHierRanks;
  {
    CodeMap<const TriggerList*> lists;
    for (const auto& [code, list] : *b.Procedures.Map) lists.emplace(code, &list);
    b.ProcedureLists.Build(lists);
    b.Procedures.FlatMap = &b.ProcedureLists;
  }
  if (!b.Exceptions.Bind(&b.Evaluator, found)) return false;
  b.ExceptionScreen.Build(b.Exceptions.Exceptions);
  if (!b.Diagnoses.Bind(&b.Evaluator, found)) return false;
  if (!b.EpisodePbc.Bind(&b.Evaluator, found)) return false;
  if (!b.Hierarchies.Bind(found)) return false;
  b.PncoCodes.Build(*b.Hierarchies.Pnco);
  b.DiagHierRanks.Build(*b.Hierarchies.DiagHier);
  // Needed, though no step reads it: without it the spell's PBC stays unbound.
  if (found.Triggers(need::kAbp1Hrg7) == nullptr) return false;
  if (!b.SpellPbc.Bind(&b.Evaluator, found)) return false;
  b.PrimaryDiagnosis.Build({b.Diagnoses.Map, b.EpisodePbc.Map, b.Trauma.Icd});
  return true;
}

bool APCProcessor::GroupEpisode(GroupingRecord& episode) const {
  TraceSink* const trace = episode.Trace;
  TraceStep whole(trace, TracedName(episode, "episode"));
  // The lists the primary diagnosis keys are searched only after the other
  // steps, one after another: asked for in stages while the steps before
  // them run (the index slot with the probes of the episode's codes in the
  // large validation lists, then each list, its groups, entries, rules and
  // lines), their misses overlap with that work and with each other.
  if (const TextList* diagnoses = episode.Lists.Find(Field<"Diagnosis">()); diagnoses != nullptr && !diagnoses->empty()) {
    bound_.PrimaryDiagnosis.Prefetch(diagnoses->front());
  }
  // So are the procedures' ranks and trigger lists. (Validation asks for
  // its own probes first.)
  if (const TextList* procedures = episode.Lists.Find(Field<"Procedure">())) {
    for (const std::string& code : *procedures) {
      bound_.ProcHierRanks.Prefetch(code);
      bound_.ProcedureLists.Prefetch(code);
    }
  }
  const bool prepared = RunStep(trace, "validation", [&] { return PrepareEpisode(episode); });
  // The primary diagnosis as validation left it (upper-cased), looked up
  // once for the three searches it keys; no later step changes it.
  TriggerIndex::Lists primary = {};
  if (const TextList* diagnoses = episode.Lists.Find(Field<"Diagnosis">()); diagnoses != nullptr && !diagnoses->empty()) {
    primary = PrimaryLists(diagnoses->front());
  }
  TriggerWarmup warmup;
  for (const TriggerList* list : primary) warmup.Add(list);
  episode.Fields.Set(Field<"SpellReportFlag">(), "0");
  if (!episode.Lists.Contains(Field<"ProcedureOld">())) {
    // List references stay valid while other lists are inserted.
    const TextList& procedures = episode.Lists.Get(Field<"Procedure">());
    episode.Lists.Get(Field<"ProcedureOld">()) = procedures;
  }
  warmup.Groups();
  DeriveDayCounts(episode);
  DeriveDiagnosisCc(episode);
  warmup.Entries();
  RunStep(trace, "combinations", [&] { ApplyCombinations(bound_.Combinations, episode); });
  warmup.Rules();
  const bool unbundled = RunStep(trace, "unbundled HRGs", [&] { return DeriveUnbundledHrgs(episode); });
  warmup.Lines();
  RunStep(trace, "SPC HRG", [&] { DeriveSpcHrg(episode); });
  RunStep(trace, "trauma HRG", [&] { DeriveTraumaHrg(episode, primary[2]); });
  RunStep(trace, "burns HRG", [&] { DeriveBurnHrg(episode); });
  RunStep(trace, "procedure HRG", [&] { DeriveProcHrg(bound_.Procedures, episode); });
  RunStep(trace, "global exception HRG", [&] { DeriveExceptHrg(episode); });
  RunStep(trace, "diagnosis HRG", [&] { DeriveDiagHrg(bound_.Diagnoses, episode, primary[0]); });
  RunStep(trace, "selection", [&] { SelectHrg(episode); });
  RunStep(trace, "PBC", [&] { DerivePbc(episode, primary[1]); });

  // Every step has run whatever an earlier one found; a failed episode
  // keeps its candidates and unbundled HRGs but not its HRG.
  if (!prepared || !unbundled || !episode.Errors.empty()) {
    TraceStep step(trace, "error outcome");
    SetError(episode, !episode.Errors.empty() ? "the episode has errors"
                      : !prepared             ? "the episode failed its preparation"
                                              : "an unbundled HRG is UZ01Z");
  } else {
    episode.Success = true;
  }
  // Settled now, so that an episode ending UZ01Z without an error (no
  // candidate at all) fails the spell's checks too.
  return SettleRecord(episode);
}

bool APCProcessor::GroupSpell(SpellData& spell) const {
  for (GroupingRecord& episode : spell.Episodes) GroupEpisode(episode);

  TraceSink* const trace = spell.Spell.Trace;
  bool spellOk = false;
  {
    TraceStep step(trace, "spell checks");
    const std::size_t before = spell.Spell.Errors.size();
    spellOk = bound_.SpellChecks != nullptr && bound_.SpellChecks->ValidateSpell(spell);
    TraceErrors(trace, "spell", spell.Spell.Errors, before);
    for (const GroupingRecord& episode : spell.Episodes) {
      if (episode.Success) continue;
      spellOk = false;
      if (trace != nullptr) [[unlikely]] {
        const std::string words = "episode " + std::string(episode.Fields.ValueOr(Field<"Id">())) + " did not group";
        TraceNote(trace, words);
      }
    }
  }

  if (spell.Episodes.size() == 1) {
    GroupSingleEpisodeSpell(spell, spellOk);
  } else {
    GroupSeveralEpisodeSpell(spell, spellOk);
  }
  return true;
}

}  // namespace vn
