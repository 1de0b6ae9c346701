#include "engine/codedeletelogic.h"

#include <algorithm>

#include "engine/fieldkeys.h"
#include "engine/positions.h"
#include "engine/ruleevaluator.h"

namespace vn {

namespace {

// The value and the presence of a code in a list, blank-aware (FindCodeEntry).
inline const int32_t* ValueIn(const ListMap* list, std::string_view code) {
  const ListMap::value_type* entry = FindCodeEntry(list, code);
  return entry == nullptr ? nullptr : &entry->second;
}

inline bool InList(const ListMap* list, std::string_view code) { return FindCodeEntry(list, code) != nullptr; }

// Blanks the marked codes, telling the trace (when there is one) which
// codes went and why.
void BlankMarked(const MarkSet& marks, TextList& procedures, TraceSink* trace = nullptr,
                 std::string_view why = {}) {
  for (MarkSet::size_type i = marks.find_first(); i != MarkSet::npos; i = marks.find_next(i)) {
    if (i >= procedures.size()) continue;
    if (trace != nullptr && !procedures[i].empty()) [[unlikely]] {
      trace->Fact(TraceFact{.Kind = TraceKind::kCodeBlanked,
                            .Value = procedures[i],
                            .Detail = why,
                            .Position = static_cast<int32_t>(i)});
    }
    procedures[i].clear();
  }
}

// Codes in the window that are in the list. With `markQualifiers`, a marked
// code that is not a qualifier takes the qualifiers right after it along
// (also beyond the window), and the first other code, a blank one included,
// ends the line's walk. (Only the run after the triggering code itself
// passes over blanks; see DeleteMatchedCodes.)
void MarkInList(const CodeDeletion& deletion, const RuleLine& line, const TextList& procedures,
                MarkSet& marks, bool markQualifiers) {
  const Window w = WindowOf(line, procedures.size());
  for (std::size_t i = w.Begin; i < w.End; ++i) {
    if (!InList(line.List, procedures[i])) continue;
    marks.set(i);
    if (!markQualifiers || deletion.IsQualifier(procedures[i])) continue;
    for (std::size_t j = i + 1; j < procedures.size(); ++j) {
      if (!deletion.IsQualifier(procedures[j])) return;
      marks.set(j);
    }
    return;
  }
}

// The codes of a nested chain: a level-1 code and the qualifiers that
// follow it. Any other code, a blank one included, closes the chain and
// drops its marks; the chain open when the walk ends is kept.
void MarkNested(const CodeDeletion& deletion, const RuleLine& line, const TextList& procedures,
                MarkSet& marks, bool markQualifiers) {
  const Window w = WindowOf(line, procedures.size());
  MarkSet chain(procedures.size());
  int state = 1;
  for (std::size_t i = w.Begin; i < w.End && state <= line.Threshold; ++i) {
    const std::string& code = procedures[i];
    if (state == 2) {
      if (deletion.IsQualifier(code)) {
        const int32_t* level = ValueIn(line.List, code);
        if (markQualifiers || (level != nullptr && *level == 2)) chain.set(i);
        continue;
      }
      chain.reset();
      state = 1;
    }
    const int32_t* level = ValueIn(line.List, code);
    if (level != nullptr && *level == 1) {
      chain.set(i);
      state = 2;
    }
  }
  marks |= chain;
}

// The first qualifier after the trigger (in the list, without
// `markQualifiers`); a code that is not a qualifier, a blank one included,
// ends the search.
void MarkRelative(const CodeDeletion& deletion, const RuleLine& line, int32_t position,
                  const TextList& procedures, MarkSet& marks, bool markQualifiers) {
  for (std::size_t i = AfterPosition(position); i < procedures.size(); ++i) {
    const std::string& code = procedures[i];
    if (!deletion.IsQualifier(code)) return;
    if (markQualifiers || InList(line.List, code)) {
      marks.set(i);
      return;
    }
  }
}

void MarkNext(const RuleLine& line, int32_t position, const TextList& procedures, MarkSet& marks,
              bool markQualifiers) {
  const std::size_t i = NextPosition(position, procedures.size());
  if (i == procedures.size()) return;
  if (markQualifiers || InList(line.List, procedures[i])) marks.set(i);
}

}  // namespace

void MarkRuleCodes(const CodeDeletion& deletion, int32_t position, const RuleSet* rules,
                   const TextList& procedures, MarkSet& marks, bool markQualifiers) {
  if (rules == nullptr) return;
  if (marks.size() < procedures.size()) marks.resize(procedures.size());
  for (const RuleLine& line : rules->Lines) {
    // A line without a list never holds, so it refers to no code: this
    // also keeps the relative and next lines from marking qualifiers.
    if (line.DataItem != "Procedure" || line.List == nullptr) continue;
    switch (line.Type) {
      case RuleType::DataItemInList:
        MarkInList(deletion, line, procedures, marks, markQualifiers);
        break;
      case RuleType::NestedDataItemInList:
        MarkNested(deletion, line, procedures, marks, markQualifiers);
        break;
      case RuleType::RelDataItemInList:
        MarkRelative(deletion, line, position, procedures, marks, markQualifiers);
        break;
      case RuleType::NextDataItemInList:
        MarkNext(line, position, procedures, marks, markQualifiers);
        break;
      default:
        // AllDataItemInList, True, the sums and the DGVP types refer to no
        // particular code: nothing to delete.
        break;
    }
  }
}

void DeleteMatchedCodes(const CodeDeletion& deletion, int32_t position, const TriggerMatch& match,
                        TextList& procedures, TraceSink* trace) {
  if (!deletion.IsBound) return;
  MarkSet marks(procedures.size());
  if (match.Group != nullptr) MarkRuleCodes(deletion, position, match.Group->Gate, procedures, marks, true);
  if (match.Entry != nullptr) MarkRuleCodes(deletion, position, match.Entry->Rule, procedures, marks, true);

  // The triggering code and the run of qualifiers after it.
  if (position >= 0 && static_cast<std::size_t>(position) < procedures.size()) {
    const std::size_t start = static_cast<std::size_t>(position);
    marks.set(start);
    for (std::size_t i = start + 1; i < procedures.size(); ++i) {
      if (procedures[i].empty()) continue;
      if (!deletion.IsQualifier(procedures[i])) break;
      marks.set(i);
    }
  }
  BlankMarked(marks, procedures, trace, "consumed with the unbundled HRG");
}

bool ApplyCombinations(const CombinationReplacer& replacer, GroupingRecord& record) {
  if (!replacer.IsBound || replacer.Evaluator == nullptr || replacer.Table == nullptr) return false;
  // The mode's code deletion holds the same qualifier lists as the replacer.
  const CodeDeletion& qualifiers = *replacer.Deletion;

  TextList& procedures = record.Lists.Get(Field<"Procedure">());
  record.Fields.Set(Field<"GateTriggerField">(), "Procedure");
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    const std::vector<CombinationEntry>* entries = FindIn(*replacer.Table, procedures[i]);
    if (entries == nullptr) continue;
    record.Fields.Set(Field<"GateTriggerPos">(), Decimal(static_cast<int64_t>(i)));
    TraceStep step(record.Trace, "combination");
    const CombinationEntry* chosen = nullptr;
    for (const CombinationEntry& entry : *entries) {
      if (replacer.Evaluator->Evaluate(entry.Rule, record, false)) {
        chosen = &entry;
        break;
      }
    }
    if (chosen == nullptr) {
      TraceNote(record.Trace, "no combination rule holds for this code");
      continue;
    }
    MarkSet marks(procedures.size());
    MarkRuleCodes(qualifiers, static_cast<int32_t>(i), chosen->Rule, procedures, marks, false);
    if (record.Trace != nullptr) [[unlikely]] {
      record.Trace->Fact(TraceFact{.Kind = TraceKind::kCombination,
                                   .Subject = procedures[i],
                                   .Value = chosen->Value,
                                   .Row = chosen->Source,
                                   .Position = static_cast<int32_t>(i)});
    }
    BlankMarked(marks, procedures, record.Trace, "referred to by the combination");
    procedures[i] = chosen->Value;
  }
  return true;
}

}  // namespace vn
