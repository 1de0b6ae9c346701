// The grouping method for admitted patient care ("APC").
//
// A request carries one hospital spell of up to 87 episodes. Every episode
// is prepared (blank checks, upper-cased codes, validation, day counts),
// earns its unbundled HRGs and gets a core HRG chosen among five candidates
// (trauma, burns, procedure, global exception, diagnosis). The spell then
// takes its outputs from its only episode, or is built from its episodes
// (combined procedures and diagnoses led by the dominant episode, summed
// days) and grouped by the same steps.
//
// Contract:
//  - Prepare rebuilds validators, bindings and field lists from empty and
//    stops at the first binding that fails (later bindings stay unbound and
//    the field lists empty). Unbound steps do nothing while grouping, except
//    the unbundling step, which then fails every episode, and the PBC steps,
//    which add "PBC02U1".
//  - Group and every step below are const: after preparation they only read
//    the mode, so several threads may group at once. Each step reads and
//    writes only the record (or SpellData) it is given.
#ifndef VN_MODES_APC_APCPROCESSOR_H_
#define VN_MODES_APC_APCPROCESSOR_H_

#include <memory>

#include "engine/ruleevaluator.h"
#include "engine/triggers.h"
#include "engine/unbundling.h"
#include "modes/modekit.h"
#include "refdata/bindings.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

struct ApcBindings {
  std::unique_ptr<EpisodeValidator> EpisodeChecks;
  std::unique_ptr<SpellValidator> SpellChecks;
  CodeDeletion Deletion;
  CombinationReplacer Combinations;
  UnbundlingTriggers Unbundling;
  bool UnbundlingBound = false;
  SpcTriggers Spc;
  ProcedureTriggers Procedures;
  RuleEvaluator Evaluator;
  TraumaTriggers Trauma;
  BurnTriggers Burns;
  ExceptionTriggers Exceptions;
  // The codes the unbundling groups key (both lists).
  UnbundlingIndex UnbundlingCodes;
  // The two trigger lists searched for every record, screened.
  TriggerScreen BurnScreen;
  TriggerScreen ExceptionScreen;
  DiagnosisTriggers Diagnoses;
  PbcTriggers EpisodePbc;
  PbcTriggers SpellPbc;
  SpellHierarchies Hierarchies;
  // ProcHier copied flat, for the dominant procedures of episodes and spells,
  // and the lists of "Core1" / "OPCS" by procedure: an episode asks for
  // both probes of each of its procedures when it starts.
  ShortCodeMap<int32_t> ProcHierRanks;
  ShortCodeMap<const TriggerList*> ProcedureLists;
  // "PNCO" and "DiagHier" packed, when every code of the list is of at most
  // 7 bytes (otherwise empty, and the list itself is probed): a spell of
  // several episodes probes its diagnoses in them.
  PackedCodeMap<int32_t> PncoCodes;
  PackedCodeMap<int32_t> DiagHierRanks;
  // The three maps an episode's primary diagnosis keys (diagnosis, PBC and
  // trauma triggers, in that order), made once every binding has held.
  TriggerIndex PrimaryDiagnosis;
};

class APCProcessor final : public BoundMode<ApcBindings> {
 public:
  static constexpr int32_t kMaxEpisodes = 87;

  APCProcessor();
  // The bindings point at this object's own evaluator and code deletion.
  APCProcessor(const APCProcessor&) = delete;
  APCProcessor& operator=(const APCProcessor&) = delete;

  // Groups every episode, then the spell. Always true: failures are
  // reported in the records ("UZ01Z", errors, Success false).
  bool GroupSpell(SpellData& spell) const override;
  // --- Episode preparation -------------------------------------------------

  // Blank checks of "Id" and "Diagnosis", upper-casing of the diagnosis and
  // procedure codes, then the episode field checks (which always run, so
  // every problem is reported). True when the episode may be grouped
  // normally. False without touching the episode when never prepared.
  bool PrepareEpisode(GroupingRecord& episode) const;

  // "EpiDurValue", the net "EpiDur" (duration less critical-care,
  // rehabilitation and SPC days, never below 0), "EpiDurArray" and
  // "ReportingEpiDur" ("1" for a zero-day ordinary admission).
  static void DeriveDayCounts(GroupingRecord& episode);

  // Appends to "DiagnosisCC" the diagnoses that count for complications:
  // all but secondary codes of the primary's three-character category whose
  // fourth character is "9" or that repeat the primary from there on.
  static void DeriveDiagnosisCc(GroupingRecord& record);

  // --- Unbundled HRGs ------------------------------------------------------

  // Procedure-group HRGs (two group lists) and the specialty HRG keyed by
  // "TRETSPEF", appended to "UnbundledHRG"; matched codes are blanked.
  // False when unbound or when a "UZ01Z" row was met.
  bool DeriveUnbundledHrgs(GroupingRecord& episode) const;

  // At most one SPC HRG with its days, appended after the others.
  void DeriveSpcHrg(GroupingRecord& episode) const;

  // --- Core HRG candidates and selection -----------------------------------

  void DeriveTraumaHrg(GroupingRecord& record) const;
  void DeriveBurnHrg(GroupingRecord& record) const;
  // False when the global-exception triggers are unbound.
  bool DeriveExceptHrg(GroupingRecord& record) const;
  // "HRG" and "GroupingMethodFlag" from the first non-empty candidate in the
  // order trauma, burns, procedure, exception, diagnosis; "UZ01Z"/"U" when
  // the record has errors, a candidate begins with "U", or nothing was found.
  static void SelectHrg(GroupingRecord& record);
  // Adds "PBC" from the primary diagnosis; false when there is no diagnosis
  // or the triggers are unbound (then "PBC02U1").
  bool DerivePbc(GroupingRecord& record) const;
  // The same with the primary diagnosis's list of "PBC1" / "ICD" already
  // found (null: the map lacks the code).
  bool DerivePbc(GroupingRecord& record, const TriggerList* list) const;

  // --- Spell ---------------------------------------------------------------

  // Fills a several-episode spell record from its episodes: dominant
  // episode, combined diagnoses and unbundled HRGs, copied fields and summed
  // days. False when unbound or when the spell has no episodes.
  bool CombineSpell(SpellData& spell) const;
  // As DerivePbc, keyed by the spell's "PDiag".
  bool DeriveSpellPbc(GroupingRecord& record) const;
  // "AgeType" from "PSSAge"; "AdmiType" and "AdmiTypeNE" from "PSSCLASSPAT"
  // and "ADMIMETH".
  static void DeriveSpellAttributes(GroupingRecord& record);

  // The validators, for callers that check a spell on its own; null until
  // the first Prepare.
  const EpisodeValidator* EpisodeChecks() const { return bound_.EpisodeChecks.get(); }
  const SpellValidator* SpellChecks() const { return bound_.SpellChecks.get(); }

 private:
  // Makes the validators, then binds in a fixed order, stopping at the
  // first binding that fails. "ABP1" / "HRG7" is needed but never read.
  bool Bind(const ReferenceData& data, const NeedResolver& found) override;

  // Per-episode pipeline; returns the episode's Success.
  bool GroupEpisode(GroupingRecord& episode) const;
  void GroupSingleEpisodeSpell(SpellData& spell, bool spellOk) const;
  void GroupSeveralEpisodeSpell(SpellData& spell, bool spellOk) const;
  void SpecialtySearch(GroupingRecord& episode, bool* result) const;
  // The value of `code` in "PNCO" and in "DiagHier", or null.
  const int32_t* PncoValue(std::string_view code) const {
    return bound_.PncoCodes.Empty() ? FindListValue(bound_.Hierarchies.Pnco, code) : bound_.PncoCodes.Find(code);
  }
  const int32_t* DiagHierRank(std::string_view code) const {
    return bound_.DiagHierRanks.Empty() ? FindListValue(bound_.Hierarchies.DiagHier, code)
                                        : bound_.DiagHierRanks.Find(code);
  }
  // The flat copy of the spell's ProcHier (the procedures' own), or null.
  const ShortCodeMap<int32_t>* SpellProcHier() const {
    return bound_.Hierarchies.ProcHier == bound_.Procedures.ProcHier ? bound_.Procedures.FlatProcHier : nullptr;
  }
  // The lists of `primary` in the maps of ApcBindings::PrimaryDiagnosis,
  // through the index when it is made.
  TriggerIndex::Lists PrimaryLists(std::string_view primary) const;
  // DeriveTraumaHrg with the primary diagnosis's list of "Core4" / "ICD"
  // already found (null: the map lacks the code).
  void DeriveTraumaHrg(GroupingRecord& record, const TriggerList* byDiagnosis) const;
  // The PBC value keyed by `diagnosis` (none: "PBC02U1" and false), whose
  // list of triggers.Map is `list`.
  bool PbcFor(const PbcTriggers& triggers, const std::string* diagnosis, const TriggerList* list,
              GroupingRecord& record) const;
  bool PbcFor(const PbcTriggers& triggers, const std::string* diagnosis, GroupingRecord& record) const {
    return PbcFor(triggers, diagnosis, diagnosis == nullptr ? nullptr : FindTriggers(triggers.Map, *diagnosis), record);
  }
};

}  // namespace vn

#endif  // VN_MODES_APC_APCPROCESSOR_H_
