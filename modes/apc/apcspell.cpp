// The spell half of admitted-care grouping: a spell of one episode takes
// its outputs from that episode; a longer spell is built from its episodes
// and grouped by the episode steps once more.
#include <algorithm>
#include <span>
#include <string>

#include "engine/codedeletelogic.h"
#include "engine/dominant.h"
#include "engine/fieldkeys.h"
#include "engine/triggers.h"
#include "model/catalogue.h"
#include "model/outcome.h"
#include "modes/apc/apcprocessor.h"

namespace vn {

namespace {

void CopyField(const GroupingRecord& from, const FieldKey& name, GroupingRecord& to) {
  to.Fields.Set(name, from.Fields.ValueOr(name));
}

// "PDiag" and "SDiag" from the first two codes of `diagnoses` (added, so
// that values from the request win).
void AddPrincipalDiagnoses(const TextList* diagnoses, GroupingRecord& record) {
  if (diagnoses == nullptr || diagnoses->empty()) return;
  record.Fields.Add(Field<"PDiag">(), (*diagnoses)[0]);
  if (diagnoses->size() >= 2) record.Fields.Add(Field<"SDiag">(), (*diagnoses)[1]);
}

// The diagnosis and procedure coding errors that the spell-level
// derivations may raise again for what an episode already reports.
bool IsEpisodeCodingError(const GroupingError& error) {
  switch (error.MessageId) {
    case kMsgUZ01:
    case kMsgUZ02:
    case kMsgUZ05:
    case kMsgUZ06:
    case kMsgUZ03:
    case kMsgUZ04:
      return true;
    default:
      return false;
  }
}

// A coding error of the spell that some episode already reports: the same
// message about the same value. Only those are left out of the spell's
// reply; one that the spell's combined lists raise and no episode reports
// (a diagnosis paired with a code of another episode, a rule reading
// another episode's code, a primary diagnosis cleared by the cleaning) is
// the spell's own reason and stays.
bool ReportedByAnEpisode(const GroupingError& error, const SpellData& spell) {
  if (!IsEpisodeCodingError(error)) return false;
  for (const GroupingRecord& episode : spell.Episodes) {
    for (const GroupingError& own : episode.Errors) {
      if (own.MessageId == error.MessageId && own.Value == error.Value) return true;
    }
  }
  return false;
}

// Which episode leads a several-episode spell, and why: the first for a
// trauma spell; else that of the most dominant procedure when it ranks
// above 2; else that of the highest-ranking primary diagnosis; else the first.
void TraceDominantEpisode(const SpellData& spell, const GroupingRecord& dominant, int32_t procedureRank,
                          std::string_view procedure, int32_t diagnosisRank) {
  const GroupingRecord& first = spell.Episodes.front();
  const std::string episode = "episode " + std::string(dominant.Fields.ValueOr(Field<"Id">()));
  std::string words;
  TraceFact fact{.Kind = TraceKind::kDominant};
  if (!first.Fields.ValueOr(Field<"TraumaHRG">()).empty()) {
    words = episode + " leads: the first episode has a trauma HRG";
  } else if (procedureRank > 2) {
    words = episode + " leads by its procedure";
    fact = TraceFact{.Kind = TraceKind::kDominant, .Subject = "ProcHier", .Value = procedure};
  } else if (diagnosisRank == -1) {
    words = episode + " leads: no procedure ranks above 2 and no primary diagnosis ranks in DiagHier";
  } else {
    words = episode + " leads by its primary diagnosis";
    const TextList* diagnoses = dominant.Lists.Find(Field<"Diagnosis">());
    fact = TraceFact{.Kind = TraceKind::kDominant,
                     .Subject = "DiagHier",
                     .Value = diagnoses == nullptr || diagnoses->empty() ? std::string_view() : diagnoses->front()};
  }
  TraceNote(spell.Spell.Trace, words);
  if (!fact.Subject.empty()) {
    const std::string rank = Decimal(fact.Subject == "ProcHier" ? procedureRank : diagnosisRank);
    fact.Detail = rank;
    spell.Spell.Trace->Fact(fact);
  }
}

}  // namespace

void APCProcessor::GroupSingleEpisodeSpell(SpellData& spell, bool spellOk) const {
  GroupingRecord& episode = spell.Episodes.front();
  spell.SpellOutput = &episode;

  episode.Fields.Set(Field<"SpellReportFlag">(), "1");
  episode.Fields.Add(Field<"EpiCount">(), "1");
  const std::string* critical = episode.Fields.Find(Field<"CRITICALCAREDAYS">());
  if (critical == nullptr || critical->empty()) episode.Fields.Set(Field<"CRITICALCAREDAYS">(), "0");
  AddPrincipalDiagnoses(episode.Lists.Find(Field<"Diagnosis">()), episode);

  // Every episode has its "HRG" once grouped; field references stay valid.
  std::string& hrg = episode.Fields.Get(Field<"HRG">());
  if (hrg != kErrorHrg) {
    const TextList& ssc = episode.Lists.Get(Field<"SSC">());
    episode.Lists.Get(Field<"SpellSSC">()) = ssc;
    // The reply's procedures are the codes as received; the codes left
    // after unbundling and combinations move to "ProcedureOld".
    episode.Lists.Get(Field<"Procedure">()).swap(episode.Lists.Get(Field<"ProcedureOld">()));
  }

  episode.Fields.Set(Field<"PSSCLASSPAT">(), episode.Fields.Get(Field<"CLASSPAT">()));
  episode.Fields.Set(Field<"PSSAge">(), episode.Fields.Get(Field<"Age">()));
  episode.Fields.Set(Field<"SpellReportingEpiDur">(), episode.Fields.Get(Field<"ReportingEpiDur">()));
  episode.Fields.Set(Field<"SpellEpiDurValue">(), episode.Fields.Get(Field<"EpiDurValue">()));

  if (!spellOk) {
    SetErrorOutcome(episode, MethodFlag::kReported,
                    "the spell failed its checks or its episode did not group, so the episode ends UZ01Z");
  }
  DeriveSpellAttributes(episode);
  episode.Success = hrg != kErrorHrg;
  // The top-level success of a one-episode spell is its episode's.
  spell.Spell.Success = episode.Success;
}

void APCProcessor::GroupSeveralEpisodeSpell(SpellData& spell, bool spellOk) const {
  GroupingRecord& record = spell.Spell;
  record.Fields.Add(Field<"EpiCount">(), Decimal(static_cast<int64_t>(spell.Episodes.size())));

  // The combined procedure list: each episode's codes in order, a single
  // empty entry standing for a run of blanked codes before a code, and "|"
  // between episodes. EpisodeRefs[k] is the episode behind entry k, so a
  // spell-level "Procedure" from the request is discarded.
  TextList& procedures = record.Lists.Get(Field<"Procedure">());
  procedures.clear();
  spell.EpisodeRefs.clear();
  TextList& oldProcedures = record.Lists.Get(Field<"ProcedureOld">());
  for (std::size_t e = 0; e < spell.Episodes.size(); ++e) {
    GroupingRecord& episode = spell.Episodes[e];
    if (!episode.Success) spellOk = false;
    if (const TextList* codes = episode.Lists.Find(Field<"Procedure">())) {
      bool gap = false;
      for (const std::string& code : *codes) {
        if (code.empty()) {
          gap = true;
          continue;
        }
        if (gap) {
          procedures.emplace_back();
          spell.EpisodeRefs.push_back(&episode);
          gap = false;
        }
        procedures.push_back(code);
        spell.EpisodeRefs.push_back(&episode);
      }
    }
    if (e + 1 < spell.Episodes.size()) {
      procedures.emplace_back("|");
      spell.EpisodeRefs.push_back(&episode);
    }
    if (const TextList* old = episode.Lists.Find(Field<"ProcedureOld">())) {
      oldProcedures.insert(oldProcedures.end(), old->begin(), old->end());
    }
  }

  TraceSink* const trace = record.Trace;
  TraceStep whole(trace, "spell");
  RunStep(trace, "combinations", [&] { ApplyCombinations(bound_.Combinations, record); });
  RunStep(trace, "dominant episode", [&] { CombineSpell(spell); });
  DeriveDiagnosisCc(record);
  if (!spell.Episodes.empty() && spell.Episodes.front().Fields.Contains(Field<"TraumaHRG">())) RunStep(trace, "trauma HRG", [&] { DeriveTraumaHrg(record); });
  RunStep(trace, "burns HRG", [&] { DeriveBurnHrg(record); });
  RunStep(trace, "procedure HRG", [&] { DeriveProcHrg(bound_.Procedures, record); });
  RunStep(trace, "global exception HRG", [&] { DeriveExceptHrg(record); });
  RunStep(trace, "diagnosis HRG", [&] { DeriveDiagHrg(bound_.Diagnoses, record); });
  RunStep(trace, "selection", [&] { SelectHrg(record); });
  RunStep(trace, "PBC", [&] { DeriveSpellPbc(record); });

  const std::size_t errorsBefore = record.Errors.size();
  std::erase_if(record.Errors, [&spell](const GroupingError& error) { return ReportedByAnEpisode(error, spell); });
  if (record.Errors.size() < errorsBefore) {
    TraceNote(trace,
              "the diagnosis and procedure coding errors found again for the spell are left out of its "
              "reply: its episodes report them");
  }
  DeriveSpellAttributes(record);

  std::string& hrg = record.Fields.Get(Field<"HRG">());  // set by SelectHrg
  if (!spellOk) {
    TraceStep step(trace, "error outcome");
    SetErrorOutcome(record, MethodFlag::kReported,
                    "the spell failed its checks or an episode did not group, so the spell ends UZ01Z");
  }
  if (hrg != kErrorHrg) {
    record.Lists.Get(Field<"Procedure">()).swap(record.Lists.Get(Field<"ProcedureOld">()));
    const TextList& ssc = record.Lists.Get(Field<"SSC">());
    record.Lists.Get(Field<"SpellSSC">()) = ssc;
  }
  record.Success = hrg != kErrorHrg;
}

bool APCProcessor::CombineSpell(SpellData& spell) const {
  if (!bound_.Hierarchies.IsBound) return false;
  GroupingRecord& record = spell.Spell;
  if (spell.Episodes.empty()) {
    record.Errors.push_back(GroupingError::FreeText("SPELL", kTextZeroEpisodeSpell));
    return false;
  }
  const GroupingRecord& first = spell.Episodes.front();

  // The episode of the spell's most dominant procedure, when that procedure
  // ranks above 2; the diagnoses may choose the episode otherwise.
  GroupingRecord* dominant = nullptr;
  int32_t best = -1;
  std::string_view bestCode;  // for the trace
  if (const TextList* procedures = record.Lists.Find(Field<"Procedure">())) {
    const std::span<const std::string> codes(procedures->data(),
                                             std::min(procedures->size(), spell.EpisodeRefs.size()));
    if (const DominantCode found = FindDominantCode(codes, {.Ranks = bound_.Hierarchies.ProcHier, .Flat = SpellProcHier()})) {
      best = found.Rank;
      dominant = spell.EpisodeRefs[found.Position];
      bestCode = *found.Code;
    }
  }
  int32_t limit = 9999;
  if (best <= 2) {
    dominant = nullptr;
    limit = -1;
  }

  CopyField(first, Field<"ADMIMETH">(), record);
  CopyField(first, Field<"ADMISORC">(), record);
  record.Fields.Set(Field<"PSSCLASSPAT">(), first.Fields.ValueOr(Field<"CLASSPAT">()));
  record.Fields.Set(Field<"PSSAge">(), first.Fields.ValueOr(Field<"Age">()));

  // A trauma spell is led by its first episode.
  if (!first.Fields.ValueOr(Field<"TraumaHRG">()).empty()) {
    dominant = &spell.Episodes.front();
    limit = 9999;
  }

  TextList& combined = record.Lists.Get(Field<"Diagnosis">());
  TextList& unbundled = record.Lists.Get(Field<"UnbundledHRG">());
  bool withoutPnco = false;  // some episode has no "PNCO" diagnosis
  int64_t netDays = 0, receivedDays = 0, criticalDays = 0;
  for (GroupingRecord& episode : spell.Episodes) {
    if (const TextList* hrgs = episode.Lists.Find(Field<"UnbundledHRG">())) {
      unbundled.insert(unbundled.end(), hrgs->begin(), hrgs->end());
    }
    const TextList* diagnoses = episode.Lists.Find(Field<"Diagnosis">());
    const bool none = diagnoses == nullptr || diagnoses->empty();
    if (none) {
      if (combined.empty()) combined.emplace_back();
    } else {
      if (limit < 9999) {
        const int32_t* rank = DiagHierRank(diagnoses->front());
        if (rank != nullptr && *rank > limit) {
          dominant = &episode;
          limit = *rank;
        }
      }
      if (dominant == &episode) {
        combined.insert(combined.begin(), diagnoses->begin(), diagnoses->end());
      } else {
        combined.insert(combined.end(), diagnoses->begin(), diagnoses->end());
      }
    }
    if (!withoutPnco &&
        (none || std::none_of(diagnoses->begin(), diagnoses->end(),
                              [this](const std::string& code) { return PncoValue(code) != nullptr; }))) {
      withoutPnco = true;
    }
    netDays += LeadingInt(episode.Fields.ValueOr(Field<"EpiDur">()));
    receivedDays += LeadingInt(episode.Fields.ValueOr(Field<"EpiDurValue">()));
    criticalDays += LeadingInt(episode.Fields.ValueOr(Field<"CRITICALCAREDAYS">()));
  }
  if (limit == -1) dominant = &spell.Episodes.front();
  if (record.Trace != nullptr) [[unlikely]] TraceDominantEpisode(spell, *dominant, best, bestCode, limit);

  dominant->Fields.Set(Field<"SpellReportFlag">(), "1");
  for (const FieldKey* name : {&Field<"Age">(), &Field<"SEX">(), &Field<"CLASSPAT">(), &Field<"MAINSPEF">(),
                               &Field<"TRETSPEF">(), &Field<"NEOCARE">()}) {
    CopyField(*dominant, *name, record);
  }
  AddPrincipalDiagnoses(dominant->Lists.Find(Field<"Diagnosis">()), record);
  const GroupingRecord& last = spell.Episodes.back();
  CopyField(last, Field<"DISMETH">(), record);
  CopyField(last, Field<"DISDEST">(), record);

  // Copies of the leading diagnosis are cleared, and so are the "PNCO"
  // diagnoses unless every episode has one (the leading entry included);
  // cleared entries stay as empty texts.
  for (std::size_t j = 0; j < combined.size(); ++j) {
    if (j > 0 && combined[j] == combined[0]) {
      combined[j].clear();
    } else if (withoutPnco && PncoValue(combined[j]) != nullptr) {
      combined[j].clear();
    }
  }

  record.Fields.Set(Field<"EpiDur">(), Decimal(netDays));
  record.Fields.Set(Field<"SpellEpiDurValue">(), Decimal(receivedDays));
  record.Fields.Set(Field<"CRITICALCAREDAYS">(), Decimal(criticalDays));
  const std::string* patientClass = record.Fields.Find(Field<"CLASSPAT">());
  if (netDays == 0 && patientClass != nullptr && *patientClass == "1") {
    record.Fields.Set(Field<"SpellReportingEpiDur">(), "1");
  } else {
    record.Fields.Set(Field<"SpellReportingEpiDur">(), Decimal(netDays));
  }
  return true;
}

bool APCProcessor::DeriveSpellPbc(GroupingRecord& record) const {
  const std::string& primary = record.Fields.Get(Field<"PDiag">());
  return PbcFor(bound_.SpellPbc, primary.empty() ? nullptr : &primary, record);
}

void APCProcessor::DeriveSpellAttributes(GroupingRecord& record) {
  FieldMap& fields = record.Fields;
  const std::string* age = fields.Find(Field<"PSSAge">());
  if (age != nullptr && !age->empty()) {
    int32_t years = 0;
    bool inRange = true;
    if (!ParseLeadingInt(*age, &years, &inRange) || !inRange) {
      fields.Set(Field<"AgeType">(), "");
    } else {
      fields.Set(Field<"AgeType">(), years < 19 ? "Child" : "Adult");
    }
  }

  const std::string* patientClass = fields.Find(Field<"PSSCLASSPAT">());
  const std::string* method = fields.Find(Field<"ADMIMETH">());
  if (patientClass == nullptr || patientClass->empty() || method == nullptr || method->empty()) return;
  const char classFirst = patientClass->front();
  const char methodFirst = method->front();
  if (methodFirst == '1') {
    switch (classFirst) {
      case '1':
        fields.Set(Field<"AdmiType">(), "ELE");
        break;
      case '2':
        fields.Set(Field<"AdmiType">(), "DAY");
        break;
      case '3':
      case '4':
        fields.Set(Field<"AdmiType">(), "REG");
        break;
      default:
        break;
    }
  } else {
    fields.Set(Field<"AdmiType">(), "NON");
  }
  fields.Set(Field<"AdmiTypeNE">(), classFirst == '1' && methodFirst == '2' ? "EMR" : "");
}

}  // namespace vn
