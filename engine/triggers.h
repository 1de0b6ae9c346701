// Trigger search and the two HRG derivations every admitted-care style
// grouping starts from: from the primary diagnosis and from the dominant
// procedure.
#ifndef VN_ENGINE_TRIGGERS_H_
#define VN_ENGINE_TRIGGERS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/record.h"
#include "refdata/bindings.h"
#include "refdata/referencedata.h"
#include "refdata/shortcodeset.h"

namespace vn {

class RuleEvaluator;

// The group and entry that matched, both null when nothing matched.
struct TriggerMatch {
  const TriggerGroup* Group = nullptr;
  const TriggerEntry* Entry = nullptr;
  explicit operator bool() const { return Entry != nullptr; }
};

// Walks the groups in order: the first group whose gate holds and, inside
// it, the first entry whose rule holds. A group whose gate holds but none of
// whose entries does lets the search go on. Gates and rules are evaluated
// with the same ExcludeDgvp flag. Returns true when something matched.
bool MatchTriggers(const RuleEvaluator& evaluator, GroupingRecord& record, const TriggerList& list,
                   bool excludeDgvp, TriggerMatch* match);

// A screen over one trigger list that is searched for every record (the
// burns, the global exceptions): most of its rules open with a line asking
// whether a value of one item ("Diagnosis", "SEX") lies in a list, so at
// preparation each value of those lists is given the set of rules whose
// first list holds it. A search then looks the record's values of those
// items up once, and a screened rule that none of them can satisfy is known
// false without being evaluated: its first line fails, and the lines after
// it never run. A rule is screened only when that first line (a
// DataItemInList) has no effect on the record; with the DGVP exclusion,
// which reads "DGVP", no procedure item is screened. Of a multi-valued item
// only the positions some screened rule's window covers are looked up, and
// a rule of True lines only is known to hold without being evaluated. The
// outcome of every search is the one MatchTriggers gives.
class TriggerScreen {
 public:
  // Screens `list` (null: an empty screen that searches nothing). The list
  // and the tables it names must outlive the screen and stay unchanged.
  void Build(const TriggerList* list);
  const TriggerList* List() const { return list_; }

  // MatchTriggers over the list, with the screen. A record with a trace is
  // searched by MatchTriggers itself, so that every rule is reported.
  bool Match(const RuleEvaluator& evaluator, GroupingRecord& record, bool excludeDgvp, TriggerMatch* match) const;

 private:
  static constexpr uint8_t kUnscreened = 0xFF;
  // A rule of True lines only (or of none): it holds without being evaluated.
  static constexpr uint8_t kAlways = 0xFE;
  // One screened item: its values to the bits of the screened rules whose
  // first list holds them.
  struct Probe {
    std::string Item;
    uint32_t Hash = 0;
    int16_t Number = -1;
    bool Multi = false;  // a multi-valued item (blank values are in no list)
    // A multi-valued item's positions that some screened rule's window
    // covers (0-based, half-open): values elsewhere satisfy no first line.
    std::size_t Begin = SIZE_MAX;
    std::size_t End = 0;
    CodeMap<uint64_t> Rules;
    PackedCodeMap<uint64_t> Packed;  // Rules packed, when every value is short
  };
  const TriggerList* list_ = nullptr;
  std::vector<Probe> probes_;
  bool procedureProbe_ = false;  // some probe is of a procedure item
  // When no screened rule may hold, the search evaluates nothing and finds
  // nothing: every gate is screened or of True lines, and every entry of a
  // group of the latter is screened.
  bool quietWhenNone_ = false;
  std::vector<uint8_t> gates_;   // per group: its gate's bit, or kUnscreened
  std::vector<uint8_t> entries_; // per entry, group by group: its rule's bit, or kUnscreened
};

// Asks ahead for the memory of trigger searches a record will make later
// (the lists its primary diagnosis keys): in stages, each for the lines the
// stage before has brought in, so that the cache misses of several searches
// overlap with each other and with the steps in between, instead of coming
// one after another when each search runs. Changes nothing but the cache.
class TriggerWarmup {
 public:
  // Finds the list of `value` in `map` and asks for it.
  void Add(const TriggerMap* map, std::string_view value);
  // Asks for a list already found (null: nothing), without reading it yet.
  void Add(const TriggerList* list);
  // Asks for each list's groups.
  void Groups() const;
  // Asks for the entries of each list's first group.
  void Entries() const;
  // Asks for the rules and gates of those entries.
  void Rules() const;
  // Asks for the lines of those rules.
  void Lines() const;

 private:
  static constexpr std::size_t kMost = 4;
  const TriggerList* lists_[kMost] = {};
  std::size_t count_ = 0;
};

// The trigger lists that a few maps hold for one code, found with one probe
// instead of one look-up per map: for the maps searched by the same code of
// every record (the primary diagnosis keys three). Each code of at most 15
// bytes that some map holds has one 32-byte slot of one array (its bytes,
// its length, where each map holds its list) found by open addressing from
// the code's hash, so the probe reads one cache line and can be asked for
// ahead (Prefetch). Find gives for every code what FindTriggers gives map by
// map; a longer code is looked up in the maps themselves.
class TriggerIndex {
 public:
  static constexpr std::size_t kMaps = 3;
  using Lists = std::array<const TriggerList*, kMaps>;

  // Indexes the maps (null ones hold nothing). The maps must outlive the
  // index and stay unchanged.
  void Build(const std::array<const TriggerMap*, kMaps>& maps);
  // Whether Build has run (a default index holds nothing).
  bool Built() const { return !slots_.empty(); }
  // The list of `code` in each map, null where that map lacks it.
  Lists Find(std::string_view code) const;
  // Asks for the slot a probe of `code` reads first.
  void Prefetch(std::string_view code) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[IndexOf(code)]);
  }

 private:
  static constexpr std::size_t kMaxLength = ShortTextKey::kMaxLength;
  // The code's key (a free slot's is all zero); a map's list is held as its
  // distance in bytes from the map's first list, plus one (0: the map lacks
  // the code).
  struct alignas(32) Slot {
    ShortTextKey Key;
    uint32_t At[kMaps] = {};
  };
  std::size_t IndexOf(std::string_view code) const { return shape_.First(HashText(code)); }

  std::array<const TriggerMap*, kMaps> maps_ = {};
  std::array<const char*, kMaps> bases_ = {};  // each map's first list
  std::vector<Slot> slots_;
  OpenSlots shape_;
};

// Reports to the record's trace, if any, that `value` (`what` names it:
// "the primary diagnosis") is not a trigger value of the map searched.
void TraceTriggerAbsent(GroupingRecord& record, std::string_view what, std::string_view value);

// The HRG of the primary diagnosis into "DiagHRG" (kept when already there).
// True when the derivation could run, whether or not an HRG was found.
bool DeriveDiagHrg(const DiagnosisTriggers& triggers, GroupingRecord& episode);
// The same with the primary diagnosis's list of triggers.Map already found
// (null: the map lacks the code).
bool DeriveDiagHrg(const DiagnosisTriggers& triggers, GroupingRecord& episode, const TriggerList* list);

// The dominant procedure into "DGVP" and its HRG into "ProcHRG".
// True when an HRG was found.
bool DeriveProcHrg(const ProcedureTriggers& triggers, GroupingRecord& episode);

}  // namespace vn

#endif  // VN_ENGINE_TRIGGERS_H_
