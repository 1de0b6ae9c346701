#include "engine/triggers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/dominant.h"
#include "engine/fieldkeys.h"
#include "engine/ruleevaluator.h"

namespace vn {

namespace {

// The error a diagnosis-driven error HRG reports, by its error code;
// kMsgNone for codes that report nothing.
int32_t DiagnosisMessage(std::string_view errorCode) {
  if (errorCode == "UZ01") return kMsgUZ01;
  if (errorCode == "UZ02") return kMsgUZ02;
  if (errorCode == "UZ03") return kMsgUZ03;
  if (errorCode == "UZ04") return kMsgUZ04;
  if (errorCode == "UZ15") return kMsgUZ15;
  return kMsgNone;
}

}  // namespace

namespace {

// How many of a group's entries have their rules asked for at once.
constexpr std::size_t kRulesAhead = 4;

// Asks for the first lines of a rule (null: nothing).
inline void AskLines(const RuleSet* rule) {
  if (rule != nullptr && !rule->Lines.empty()) __builtin_prefetch(rule->Lines.data());
}

TableRow RowOf(const TriggerGroup& group) {
  return group.Entries.empty() ? TableRow{} : group.Entries.front().Source;
}

// MatchTriggers for a record that carries a trace: every gate and entry
// tested, inside a step of its own, then the entry chosen.
bool MatchTriggersTraced(const RuleEvaluator& evaluator, GroupingRecord& record, const TriggerList& list,
                         bool excludeDgvp, TriggerMatch* match) {
  TraceSink* trace = record.Trace;
  const std::string groups = Decimal(static_cast<int64_t>(list.size()));
  TraceStep search(trace, "trigger search");
  trace->Fact(TraceFact{.Kind = TraceKind::kTriggerSearch,
                        .Subject = groups,
                        .Row = list.empty() ? TableRow{} : RowOf(list.front())});
  for (const TriggerGroup& group : list) {
    const std::string_view gateName = group.Gate == nullptr ? std::string_view() : group.Gate->Name;
    bool gate = false;
    {
      TraceStep step(trace, "gate");
      gate = evaluator.Evaluate(group.Gate, record, excludeDgvp);
      trace->Fact(TraceFact{
          .Kind = TraceKind::kGate, .Subject = gateName, .Row = RowOf(group), .Holds = static_cast<int8_t>(gate)});
    }
    if (!gate) continue;
    for (const TriggerEntry& entry : group.Entries) {
      bool holds = false;
      {
        TraceStep step(trace, "entry");
        holds = evaluator.Evaluate(entry.Rule, record, excludeDgvp);
        trace->Fact(TraceFact{.Kind = TraceKind::kEntry,
                              .Subject = entry.Hrg,
                              .Value = entry.Rule == nullptr ? std::string_view() : entry.Rule->Name,
                              .Detail = entry.ErrorCode,
                              .Row = entry.Source,
                              .Holds = static_cast<int8_t>(holds)});
      }
      if (holds) {
        trace->Fact(TraceFact{
            .Kind = TraceKind::kTriggerChosen, .Subject = entry.Hrg, .Detail = entry.ErrorCode, .Row = entry.Source});
        if (match != nullptr) *match = TriggerMatch{&group, &entry};
        return true;
      }
    }
  }
  trace->Fact(TraceFact{.Kind = TraceKind::kNoTrigger});
  if (match != nullptr) *match = TriggerMatch{};
  return false;
}

}  // namespace

namespace {

// The first line of a rule when the screen may stand in for it: a
// DataItemInList of a known item, with a list.
const RuleLine* ScreenableLine(const RuleSet* rule) {
  if (rule == nullptr || rule->Lines.empty()) return nullptr;
  const RuleLine& line = rule->Lines.front();
  if (line.Type != RuleType::DataItemInList || line.List == nullptr) return nullptr;
  if (line.Kind != kItemList && line.Kind != kItemSingle) return nullptr;
  return &line;
}

}  // namespace

void TriggerScreen::Build(const TriggerList* list) {
  list_ = list;
  probes_.clear();
  quietWhenNone_ = false;
  procedureProbe_ = false;
  gates_.clear();
  entries_.clear();
  if (list == nullptr) return;
  // One bit per distinct screened rule, as far as 64 go.
  std::vector<const RuleSet*> screened;
  const auto bitOf = [&](const RuleSet* rule) -> uint8_t {
    if (rule != nullptr && std::all_of(rule->Lines.begin(), rule->Lines.end(),
                                       [](const RuleLine& line) { return line.Type == RuleType::True; })) {
      return kAlways;
    }
    const RuleLine* line = ScreenableLine(rule);
    if (line == nullptr) return kUnscreened;
    for (std::size_t bit = 0; bit < screened.size(); ++bit) {
      if (screened[bit] == rule) return static_cast<uint8_t>(bit);
    }
    if (screened.size() == 64) return kUnscreened;
    const uint8_t bit = static_cast<uint8_t>(screened.size());
    screened.push_back(rule);
    const bool multi = line->Kind == kItemList;
    Probe* probe = nullptr;
    for (Probe& known : probes_) {
      if (known.Item == line->DataItem && known.Multi == multi) probe = &known;
    }
    if (probe == nullptr) {
      probe = &probes_.emplace_back();
      probe->Item = line->DataItem;
      probe->Hash = line->DataHash;
      probe->Number = line->DataNumber;
      probe->Multi = multi;
      if (multi && line->IsProcedureItem) procedureProbe_ = true;
    }
    if (multi) {
      // A window that misses every list leaves the rule's bit never set.
      const int64_t from = std::max<int64_t>(line->From, 1);
      if (line->To < from) return bit;
      probe->Begin = std::min(probe->Begin, static_cast<std::size_t>(from - 1));
      probe->End = std::max(probe->End, static_cast<std::size_t>(line->To));
    }
    for (const auto& [value, number] : *line->List) {
      // A blank code is in no list: the empty item screens no multi-valued item.
      if (!multi || !value.empty()) probe->Rules[value] |= uint64_t{1} << bit;
    }
    return bit;
  };
  quietWhenNone_ = true;
  for (const TriggerGroup& group : *list) {
    const uint8_t gate = bitOf(group.Gate);
    gates_.push_back(gate);
    if (gate == kUnscreened) quietWhenNone_ = false;
    for (const TriggerEntry& entry : group.Entries) {
      const uint8_t bit = bitOf(entry.Rule);
      entries_.push_back(bit);
      if (gate == kAlways && (bit == kAlways || bit == kUnscreened)) quietWhenNone_ = false;
    }
  }
  for (Probe& probe : probes_) probe.Packed.Build(probe.Rules);
}

bool TriggerScreen::Match(const RuleEvaluator& evaluator, GroupingRecord& record, bool excludeDgvp,
                          TriggerMatch* match) const {
  if (list_ == nullptr) {
    if (match != nullptr) *match = TriggerMatch{};
    return false;
  }
  if (record.Trace != nullptr || (excludeDgvp && procedureProbe_) || probes_.empty()) [[unlikely]] {
    return MatchTriggers(evaluator, record, *list_, excludeDgvp, match);
  }
  // The screened rules some value of the record may satisfy.
  uint64_t possible = 0;
  for (const Probe& probe : probes_) {
    const FieldKey key(probe.Item, probe.Hash, probe.Number);
    const auto rulesOf = [&probe](std::string_view value) {
      return probe.Packed.Empty() ? FindIn(probe.Rules, value) : probe.Packed.Find(value);
    };
    if (probe.Multi) {
      if (const TextList* codes = record.Lists.Find(key)) {
        const std::size_t end = std::min(codes->size(), probe.End);
        for (std::size_t i = probe.Begin; i < end; ++i) {
          const std::string& code = (*codes)[i];
          if (code.empty()) continue;
          if (const uint64_t* bits = rulesOf(code)) possible |= *bits;
        }
      }
    } else if (const std::string* value = record.Fields.Find(key)) {
      if (const uint64_t* bits = rulesOf(*value)) possible |= *bits;
    }
  }
  if (possible == 0 && quietWhenNone_) {
    if (match != nullptr) *match = TriggerMatch{};
    return false;
  }
  const auto holds = [&](uint8_t bit, const RuleSet* rule) {
    if (bit == kAlways) return true;
    if (bit != kUnscreened && (possible & (uint64_t{1} << bit)) == 0) return false;
    return evaluator.Evaluate(rule, record, excludeDgvp);
  };
  std::size_t next = 0;  // the group's first entry in entries_
  for (std::size_t g = 0; g < list_->size(); ++g) {
    const TriggerGroup& group = (*list_)[g];
    const std::size_t first = next;
    next += group.Entries.size();
    if (!holds(gates_[g], group.Gate)) continue;
    for (std::size_t e = 0; e < group.Entries.size(); ++e) {
      const TriggerEntry& entry = group.Entries[e];
      if (holds(entries_[first + e], entry.Rule)) {
        if (match != nullptr) *match = TriggerMatch{&group, &entry};
        return true;
      }
    }
  }
  if (match != nullptr) *match = TriggerMatch{};
  return false;
}

void TriggerWarmup::Add(const TriggerMap* map, std::string_view value) { Add(FindTriggers(map, value)); }

void TriggerWarmup::Add(const TriggerList* list) {
  if (count_ == kMost || list == nullptr) return;
  __builtin_prefetch(list);
  lists_[count_++] = list;
}

void TriggerWarmup::Groups() const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (!lists_[i]->empty()) __builtin_prefetch(lists_[i]->data());
  }
}

void TriggerWarmup::Entries() const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (lists_[i]->empty()) continue;
    const TriggerGroup& group = lists_[i]->front();
    const char* first = reinterpret_cast<const char*>(group.Entries.data());
    const std::size_t bytes = group.Entries.size() * sizeof(TriggerEntry);
    for (std::size_t at = 0; at < bytes && at < 4 * 64; at += 64) __builtin_prefetch(first + at);
  }
}

void TriggerWarmup::Rules() const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (lists_[i]->empty()) continue;
    const TriggerGroup& group = lists_[i]->front();
    if (group.Gate != nullptr) __builtin_prefetch(group.Gate);
    for (const TriggerEntry& entry : group.Entries) {
      if (entry.Rule != nullptr) __builtin_prefetch(entry.Rule);
    }
  }
}

void TriggerWarmup::Lines() const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (lists_[i]->empty()) continue;
    for (const TriggerEntry& entry : lists_[i]->front().Entries) {
      if (entry.Rule != nullptr && !entry.Rule->Lines.empty()) __builtin_prefetch(entry.Rule->Lines.data());
    }
  }
}

void TriggerIndex::Build(const std::array<const TriggerMap*, kMaps>& maps) {
  maps_ = maps;
  slots_.clear();
  // Each map's lists lie in one array; a map whose lists lie too far apart
  // to be told by 32-bit distances leaves the index unmade.
  CodeSet codes;
  for (std::size_t m = 0; m < kMaps; ++m) {
    bases_[m] = nullptr;
    if (maps[m] == nullptr || maps[m]->empty()) continue;
    const char* low = nullptr;
    const char* high = nullptr;
    for (const auto& [code, list] : *maps[m]) {
      const char* at = reinterpret_cast<const char*>(&list);
      if (low == nullptr || at < low) low = at;
      if (high == nullptr || at > high) high = at;
      if (code.size() <= kMaxLength) codes.insert(code);
    }
    if (static_cast<uint64_t>(high - low) >= std::numeric_limits<uint32_t>::max()) return;
    bases_[m] = low;
  }
  shape_ = OpenSlots::For(codes.size());
  slots_.assign(shape_.size(), Slot{});
  for (std::size_t m = 0; m < kMaps; ++m) {
    if (bases_[m] == nullptr) continue;
    for (const auto& [code, list] : *maps[m]) {
      if (code.size() > kMaxLength) continue;
      const ShortTextKey key = ShortTextKey::Of(code);
      std::size_t at = IndexOf(code);
      while (!slots_[at].Key.Free() && !(slots_[at].Key == key)) at = shape_.Next(at);
      slots_[at].Key = key;
      slots_[at].At[m] = static_cast<uint32_t>(reinterpret_cast<const char*>(&list) - bases_[m]) + 1;
    }
  }
}

TriggerIndex::Lists TriggerIndex::Find(std::string_view code) const {
  Lists found = {};
  if (code.size() > kMaxLength || slots_.empty()) {
    for (std::size_t m = 0; m < kMaps; ++m) found[m] = FindTriggers(maps_[m], code);
    return found;
  }
  const ShortTextKey key = ShortTextKey::Of(code);
  for (std::size_t at = IndexOf(code);; at = shape_.Next(at)) {
    const Slot& slot = slots_[at];
    if (slot.Key == key) {
      for (std::size_t m = 0; m < kMaps; ++m) {
        if (slot.At[m] != 0) found[m] = reinterpret_cast<const TriggerList*>(bases_[m] + (slot.At[m] - 1));
      }
      return found;
    }
    if (slot.Key.Free()) return found;
  }
}

void TraceTriggerAbsent(GroupingRecord& record, std::string_view what, std::string_view value) {
  if (record.Trace == nullptr) return;
  record.Trace->Fact(TraceFact{.Kind = TraceKind::kTriggerAbsent, .Subject = what, .Value = value});
}

bool MatchTriggers(const RuleEvaluator& evaluator, GroupingRecord& record, const TriggerList& list,
                   bool excludeDgvp, TriggerMatch* match) {
  if (record.Trace != nullptr) [[unlikely]] return MatchTriggersTraced(evaluator, record, list, excludeDgvp, match);
  for (const TriggerGroup& group : list) {
    const TriggerEntry* const entries = group.Entries.data();
    const std::size_t count = group.Entries.size();
    // The entries' rules asked for while the gate is evaluated, and each
    // entry's lines while the one before it is: the walk's misses overlap
    // instead of coming one after another.
    for (std::size_t e = 0; e < count && e < kRulesAhead; ++e) __builtin_prefetch(entries[e].Rule);
    if (!evaluator.Evaluate(group.Gate, record, excludeDgvp)) continue;
    for (std::size_t e = 0; e < count; ++e) {
      if (e + 1 < count) AskLines(entries[e + 1].Rule);
      if (evaluator.Evaluate(entries[e].Rule, record, excludeDgvp)) {
        if (match != nullptr) *match = TriggerMatch{&group, &entries[e]};
        return true;
      }
    }
  }
  if (match != nullptr) *match = TriggerMatch{};
  return false;
}

bool DeriveDiagHrg(const DiagnosisTriggers& triggers, GroupingRecord& episode) {
  const TextList* diagnoses = episode.Lists.Find(Field<"Diagnosis">());
  const TriggerList* list =
      diagnoses == nullptr || diagnoses->empty() ? nullptr : FindTriggers(triggers.Map, diagnoses->front());
  return DeriveDiagHrg(triggers, episode, list);
}

bool DeriveDiagHrg(const DiagnosisTriggers& triggers, GroupingRecord& episode, const TriggerList* list) {
  if (!triggers.Bound()) return false;
  const TextList& diagnoses = episode.Lists.Get(Field<"Diagnosis">());
  if (diagnoses.empty()) return false;
  episode.Fields.Set(Field<"GateTriggerPos">(), "0");
  episode.Fields.Set(Field<"GateTriggerField">(), "Diagnosis");

  const std::string& primary = diagnoses.front();
  if (list == nullptr) {
    TraceTriggerAbsent(episode, "the primary diagnosis", primary);
    return true;
  }
  TriggerMatch match;
  if (!MatchTriggers(*triggers.Evaluator, episode, *list, false, &match)) return true;

  const TriggerEntry& entry = *match.Entry;
  episode.Fields.Add(Field<"DiagHRG">(), entry.Hrg);
  if (StartsWith(entry.Hrg, "U")) {
    episode.Fields.Set(Field<"HRG_ERROR">(), entry.ErrorCode);
    const int32_t message = DiagnosisMessage(entry.ErrorCode);
    if (message != kMsgNone) {
      episode.Errors.push_back(GroupingError::AtPosition("Diagnosis", primary, 0, message, kSectionEpisode));
    }
  }
  return true;
}

bool DeriveProcHrg(const ProcedureTriggers& triggers, GroupingRecord& episode) {
  if (!triggers.IsBound || triggers.Evaluator == nullptr || triggers.ProcHier == nullptr ||
      triggers.Map == nullptr) {
    return false;
  }
  const TextList& procedures = episode.Lists.Get(Field<"Procedure">());
  if (procedures.empty()) return false;

  // The dominant procedure; hierarchy values of -1 and below never count.
  const DominantCode dominant = FindDominantCode(procedures, {.Ranks = triggers.ProcHier, .Hierarchy = "ProcHier"}, episode.Trace);
  if (!dominant) return false;
  const std::string* code = dominant.Code;
  const std::size_t position = dominant.Position;

  const TriggerList* list = FindTriggers(triggers.Map, *code);
  episode.Fields.Set(Field<"DGVP">(), *code);
  episode.Fields.Set(Field<"GateTriggerPos">(), Decimal(static_cast<int64_t>(position)));
  episode.Fields.Set(Field<"GateTriggerField">(), "Procedure");
  if (list == nullptr) {
    TraceTriggerAbsent(episode, "the dominant procedure", *code);
    return false;
  }

  TriggerMatch match;
  if (!MatchTriggers(*triggers.Evaluator, episode, *list, true, &match)) return false;
  const TriggerEntry& entry = *match.Entry;
  episode.Fields.Set(Field<"ProcHRG">(), entry.Hrg);
  if (!StartsWith(entry.Hrg, "U") && !StartsWith(entry.ErrorCode, "UZ")) return true;
  const int32_t index = static_cast<int32_t>(position);
  if (entry.ErrorCode == "UZ05") {
    episode.Errors.push_back(GroupingError::AtPosition("Procedure", *code, index, kMsgUZ05, kSectionEpisode));
  } else if (entry.ErrorCode == "UZ06") {
    episode.Errors.push_back(GroupingError::AtPosition("Procedure", *code, index, kMsgUZ06, kSectionEpisode));
  }
  return true;
}

}  // namespace vn
