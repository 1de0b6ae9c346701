// Episode preparation and the admitted-care HRG candidates: trauma, burns,
// global exception, the choice among the candidates, and the PBC value.
#include <string>
#include <string_view>

#include "engine/dominant.h"
#include "engine/fieldkeys.h"
#include "engine/triggers.h"
#include "model/catalogue.h"
#include "model/outcome.h"
#include "modes/apc/apcprocessor.h"

namespace vn {

namespace {

const TextList* NonEmptyList(const GroupingRecord& record, const FieldKey& name) {
  const TextList* list = record.Lists.Find(name);
  return list == nullptr || list->empty() ? nullptr : list;
}

// The PBC value when no PBC trigger applies.
constexpr std::string_view kNoPbc = "PBC02U1";

bool BeginsWithU(std::string_view text) { return !text.empty() && text.front() == 'U'; }

void TraceBlank(GroupingRecord& record, std::string_view field, int32_t position) {
  if (record.Trace == nullptr) return;
  record.Trace->Fact(TraceFact{.Kind = TraceKind::kValidationFailed, .Subject = field, .Position = position});
}

}  // namespace

bool APCProcessor::PrepareEpisode(GroupingRecord& episode) const {
  if (bound_.EpisodeChecks == nullptr) return false;
  bool ok = true;

  const std::string* id = episode.Fields.Find(Field<"Id">());
  if (id == nullptr || id->empty()) {
    episode.Errors.push_back(GroupingError::Make("Id", "", kMsgIsBlank, kSectionEpisode));
    TraceBlank(episode, "Id", -1);
    ok = false;
  }

  TextList& diagnoses = episode.Lists.Get(Field<"Diagnosis">());
  if (diagnoses.empty() || diagnoses.front().empty()) {
    episode.Errors.push_back(GroupingError::AtPosition("Diagnosis", "", 0, kMsgIsBlank, kSectionEpisode));
    TraceBlank(episode, "Diagnosis", 0);
    ok = false;
  } else {
    for (std::string& code : diagnoses) UpperAscii(code);
  }

  for (std::string& code : episode.Lists.Get(Field<"Procedure">())) UpperAscii(code);

  // The field checks run even after a blank "Id" or "Diagnosis", so that
  // every problem of the episode is reported at once.
  if (!bound_.EpisodeChecks->Validate(episode)) ok = false;
  return ok;
}

void APCProcessor::DeriveDayCounts(GroupingRecord& episode) {
  FieldMap& fields = episode.Fields;
  // Reading a day count creates an absent field empty.
  std::string& duration = fields.Get(Field<"EpiDur">());
  const std::string& critical = fields.Get(Field<"CRITICALCAREDAYS">());
  const std::string& rehabilitation = fields.Get(Field<"REHABILITATIONDAYS">());
  const std::string& palliative = fields.Get(Field<"SPCDAYS">());

  fields.Set(Field<"EpiDurValue">(), duration);
  int64_t net = static_cast<int64_t>(LeadingInt(duration)) - LeadingInt(critical) -
                LeadingInt(rehabilitation) - LeadingInt(palliative);
  if (net < 0) net = 0;
  duration = Decimal(net);

  TextList& days = episode.Lists.Get(Field<"EpiDurArray">());
  days.reserve(days.size() + 4);
  days.push_back(duration);
  days.push_back(critical);
  days.push_back(rehabilitation);
  days.push_back(palliative.empty() ? std::string("0") : palliative);

  // A zero-day ordinary admission reports one day.
  const std::string* patientClass = fields.Find(Field<"CLASSPAT">());
  if (net == 0 && patientClass != nullptr && *patientClass == "1") {
    fields.Set(Field<"ReportingEpiDur">(), "1");
  } else {
    fields.Set(Field<"ReportingEpiDur">(), duration);
  }
}

void APCProcessor::DeriveDiagnosisCc(GroupingRecord& record) {
  TextList& counted = record.Lists.Get(Field<"DiagnosisCC">());
  const TextList* diagnoses = record.Lists.Find(Field<"Diagnosis">());
  if (diagnoses == nullptr || diagnoses->empty()) return;
  const std::string& first = diagnoses->front();
  const std::string_view primary = first;
  // Room for every code at once: the list grows by one test, not one a code.
  counted.reserve(counted.size() + diagnoses->size());
  counted.push_back(first);
  for (std::size_t i = 1; i < diagnoses->size(); ++i) {
    const std::string& text = (*diagnoses)[i];
    const std::string_view code = text;
    // A secondary code of the primary's category adds no complication when
    // it is unspecified ("9" in fourth place) or repeats the primary.
    const bool sameCategory = code.size() >= 4 && primary.size() >= 3 &&
                              code.substr(0, 3) == primary.substr(0, 3);
    if (sameCategory && (code[3] == '9' || code.substr(3) == primary.substr(3))) continue;
    counted.push_back(text);
  }
}

void APCProcessor::DeriveTraumaHrg(GroupingRecord& record) const {
  const TextList* diagnoses = NonEmptyList(record, Field<"Diagnosis">());
  DeriveTraumaHrg(record, diagnoses == nullptr ? nullptr : FindTriggers(bound_.Trauma.Icd, diagnoses->front()));
}

void APCProcessor::DeriveTraumaHrg(GroupingRecord& record, const TriggerList* byDiagnosis) const {
  if (!bound_.Trauma.Bound()) return;
  const TextList* diagnoses = NonEmptyList(record, Field<"Diagnosis">());
  if (diagnoses == nullptr) return;

  record.Fields.Set(Field<"GateTriggerPos">(), "0");
  record.Fields.Set(Field<"GateTriggerField">(), "Diagnosis");
  if (byDiagnosis == nullptr) TraceTriggerAbsent(record, "the primary diagnosis", diagnoses->front());
  TriggerMatch match;
  if (byDiagnosis == nullptr || !MatchTriggers(*bound_.Trauma.Evaluator, record, *byDiagnosis, false, &match)) return;
  record.Fields.Set(Field<"TraumaHRG">(), match.Entry->Hrg);

  // The dominant trauma procedure.
  const TextList* procedures = record.Lists.Find(Field<"Procedure">());
  if (procedures == nullptr) return;
  const DominantCode dominant = FindDominantCode(*procedures, {.Ranks = bound_.Trauma.Mtph, .Hierarchy = "MTPH"}, record.Trace);
  if (!dominant) return;
  record.Fields.Set(Field<"DomTraumaProcedure">(), *dominant.Code);
  record.Fields.Set(Field<"GateTriggerPos">(), Decimal(static_cast<int64_t>(dominant.Position)));
  record.Fields.Set(Field<"GateTriggerField">(), "Procedure");
  const TriggerList* byProcedure = FindTriggers(bound_.Trauma.Opcs, *dominant.Code);
  if (byProcedure != nullptr && MatchTriggers(*bound_.Trauma.Evaluator, record, *byProcedure, false, &match)) {
    record.Fields.Set(Field<"TraumaHRG">(), match.Entry->Hrg);
  }
}

void APCProcessor::DeriveBurnHrg(GroupingRecord& record) const {
  if (!bound_.Burns.Bound()) return;
  TriggerMatch match;
  if (!bound_.BurnScreen.Match(*bound_.Burns.Evaluator, record, false, &match)) return;
  const TriggerEntry& entry = *match.Entry;
  if (BeginsWithU(entry.Hrg)) {
    if (entry.ErrorCode == "UZ15") {
      record.Errors.push_back(GroupingError::Make("Diagnosis", "", kMsgUZ15, kSectionEpisode));
    }
    record.Fields.Set(Field<"BurnHRG">(), entry.Hrg);
    return;
  }
  record.Fields.Set(Field<"BurnHRG">(), entry.Hrg);
  // In the burns rows the error-code column keys a second stage that
  // refines the burn HRG.
  const TriggerList* refinement = FindTriggers(bound_.Burns.Hrg6, entry.ErrorCode);
  TriggerMatch refined;
  if (refinement != nullptr && MatchTriggers(*bound_.Burns.Evaluator, record, *refinement, false, &refined)) {
    record.Fields.Set(Field<"BurnHRG">(), refined.Entry->Hrg);
  }
}

bool APCProcessor::DeriveExceptHrg(GroupingRecord& record) const {
  if (!bound_.Exceptions.Bound()) return false;
  TriggerMatch match;
  if (!bound_.ExceptionScreen.Match(*bound_.Exceptions.Evaluator, record, false, &match)) return true;
  if (BeginsWithU(match.Entry->Hrg)) {
    record.Errors.push_back(GroupingError::FreeText("EPISODE", kTextExceptionInChapterU));
  }
  record.Fields.Set(Field<"ExceptHRG">(), match.Entry->Hrg);
  return true;
}

void APCProcessor::SelectHrg(GroupingRecord& record) {
  struct Candidate {
    const char* Field;
    const char* Flag;
  };
  static constexpr Candidate kCandidates[] = {
      {"TraumaHRG", "M"}, {"BurnHRG", "B"}, {"ProcHRG", "P"}, {"ExceptHRG", "G"}, {"DiagHRG", "D"}};
  static const FieldKey kCandidateKeys[] = {Field<"TraumaHRG">(), Field<"BurnHRG">(), Field<"ProcHRG">(),
                                            Field<"ExceptHRG">(), Field<"DiagHRG">()};
  TraceSink* const trace = record.Trace;
  if (trace != nullptr) [[unlikely]] {
    for (const Candidate& candidate : kCandidates) {
      trace->Fact(TraceFact{
          .Kind = TraceKind::kCandidate, .Subject = candidate.Field, .Value = record.Fields.ValueOr(candidate.Field)});
    }
  }

  // Why the record ends "UZ01Z", in words for the trace (built only when
  // there is one; the fixed words need no copy).
  std::string_view errorCase = "the record has errors";
  std::string candidateWords;
  if (record.Errors.empty()) {
    std::string_view values[std::size(kCandidates)];
    bool anyError = false;
    for (std::size_t i = 0; i < std::size(kCandidates); ++i) {
      values[i] = record.Fields.ValueOr(kCandidateKeys[i]);
      if (BeginsWithU(values[i]) && !anyError) {
        anyError = true;
        if (trace != nullptr) [[unlikely]] {
          candidateWords = std::string("the candidate ") + kCandidates[i].Field + " " + std::string(values[i]) +
                           " is an error HRG of the reference data";
          errorCase = candidateWords;
        }
      }
    }
    if (!anyError) {
      errorCase = "no candidate HRG was found";
      for (std::size_t i = 0; i < std::size(kCandidates); ++i) {
        if (values[i].empty()) continue;
        record.Fields.Set(Field<"HRG">(), values[i]);
        record.Fields.Set(Field<"GroupingMethodFlag">(), kCandidates[i].Flag);
        if (trace != nullptr) [[unlikely]] {
          const std::string words = std::string("the first candidate found, in the order trauma, burns, "
                                                "procedure, global exception, diagnosis: ") +
                                    kCandidates[i].Field;
          trace->Fact(TraceFact{
              .Kind = TraceKind::kSelection, .Subject = words, .Value = values[i], .Detail = kCandidates[i].Flag});
        }
        break;
      }
    }
  }
  const std::string* hrg = record.Fields.Find(Field<"HRG">());
  if (hrg == nullptr || hrg->empty()) {
    if (trace != nullptr) [[unlikely]] {
      trace->Fact(TraceFact{
          .Kind = TraceKind::kSelection, .Subject = errorCase, .Value = kErrorHrg, .Detail = kErrorFlag});
      TraceErrors(trace, kErrorHrg, record.Errors);
    }
    SetErrorOutcome(record, MethodFlag::kReported, errorCase);
  }
}

bool APCProcessor::PbcFor(const PbcTriggers& triggers, const std::string* diagnosis, const TriggerList* list,
                          GroupingRecord& record) const {
  if (diagnosis == nullptr || !triggers.Bound()) {
    record.Fields.Add(Field<"PBC">(), kNoPbc);
    return false;
  }
  if (list == nullptr) TraceTriggerAbsent(record, "the primary diagnosis", *diagnosis);
  TriggerMatch match;
  if (list != nullptr && MatchTriggers(*triggers.Evaluator, record, *list, false, &match)) {
    if (!record.Fields.Contains(Field<"PBC">())) record.Fields.Set(Field<"PBC">(), "PBC" + match.Entry->Hrg);
  } else {
    record.Fields.Add(Field<"PBC">(), kNoPbc);
  }
  return true;
}

bool APCProcessor::DerivePbc(GroupingRecord& record) const {
  const TextList* diagnoses = NonEmptyList(record, Field<"Diagnosis">());
  return DerivePbc(record, diagnoses == nullptr ? nullptr : FindTriggers(bound_.EpisodePbc.Map, diagnoses->front()));
}

bool APCProcessor::DerivePbc(GroupingRecord& record, const TriggerList* list) const {
  // Rules never change a record's lists, so the primary diagnosis can be
  // read in place while the PBC triggers are searched.
  const TextList* diagnoses = NonEmptyList(record, Field<"Diagnosis">());
  return PbcFor(bound_.EpisodePbc, diagnoses == nullptr ? nullptr : &diagnoses->front(), list, record);
}

TriggerIndex::Lists APCProcessor::PrimaryLists(std::string_view primary) const {
  if (bound_.PrimaryDiagnosis.Built()) return bound_.PrimaryDiagnosis.Find(primary);
  return {FindTriggers(bound_.Diagnoses.Map, primary), FindTriggers(bound_.EpisodePbc.Map, primary),
          FindTriggers(bound_.Trauma.Icd, primary)};
}

}  // namespace vn
