// The grouping trace: what each step of grouping did, reported to an
// optional sink that a request carries in its records.
//
// Workload: almost every request is grouped without a sink, so a step pays
// one test of a null pointer and nothing else (no allocation, no
// formatting). Only a request that asks for its trace (`varnel explain`,
// `varnel compare` on a changed record) takes the traced paths, which build
// their facts on the stack and hand them over one at a time.
//
// Contract:
//  - A sink belongs to one request on one thread; the core never keeps it
//    beyond the call that was given it.
//  - Open and Close nest: every Open is followed by exactly one Close at the
//    same depth (TraceStep does both). Facts belong to the innermost step.
//  - Every text of a fact is valid only during the call to Fact: a sink
//    that keeps facts copies them.
//  - Facts from the reference data carry the table file and the row they
//    came from, counted as in the deciphered file with the header included.
#ifndef VN_MODEL_TRACE_H_
#define VN_MODEL_TRACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vn {

// The six reference-data files, in load order.
enum class TableFile : uint8_t { None, ValidationLists, Lists, RuleDefs, Triggers, Combination, Code };

// The file name of a table ("RuleDefs.csv.enc"), or "" for None.
constexpr const char* TableFileName(TableFile file) {
  switch (file) {
    case TableFile::ValidationLists:
      return "ValidationLists.csv.enc";
    case TableFile::Lists:
      return "Lists.csv.enc";
    case TableFile::RuleDefs:
      return "RuleDefs.csv.enc";
    case TableFile::Triggers:
      return "TriggerAndRulesToHrg.csv.enc";
    case TableFile::Combination:
      return "Combination.csv.enc";
    case TableFile::Code:
      return "Code.csv.enc";
    case TableFile::None:
      break;
  }
  return "";
}

// Where an entry of a reference table was read: its file and its 1-based row.
struct TableRow {
  TableFile File = TableFile::None;
  int32_t Row = 0;
  explicit operator bool() const { return File != TableFile::None; }
  bool operator==(const TableRow&) const = default;
};

enum class TraceKind : uint8_t {
  kValidationFailed,  // Subject field, Value the value (empty: blank), Detail the list; Position
  kCombination,       // Subject the code, Value the combined code, Position; Row the combination
  kCodeBlanked,       // Value the code, Position, Detail why
  kTriggerSearch,     // Subject what is searched, Value the trigger value; Row the first trigger row
  kTriggerAbsent,     // Subject what is searched, Value the trigger value not in the trigger map
  kGate,              // Subject the gate rule, Holds; Row the first trigger row of the group
  kEntry,             // Subject the entry's HRG, Value its rule, Detail its error code, Holds; Row
  kRuleLine,          // Subject the rule, Value the qualifying codes, Detail the condition, Holds; Row
  kRuleUnknown,       // Subject the search: a rule name the table does not hold (always false)
  kTriggerChosen,     // Subject the HRG, Detail the error code; Row
  kNoTrigger,         // Subject what is searched: no group and entry held
  kDominant,          // Subject the hierarchy list, Value the dominant code, Position, Detail its rank
  kUnbundled,         // Subject the unbundled HRG as written, Value the code, Position; Row
  kCandidate,         // Subject the candidate field, Value its HRG (empty: none)
  kSelection,         // Subject the selection case, Value the HRG, Detail the flag
  kOutcome,           // Subject the record, Value the HRG, Detail the flag, Holds the success
  kErrorReason,       // Subject the record, Detail why it ends "UZ01Z"
  kNote,              // Detail: what the step did, in words
};

// One fact. Members that do not apply are left empty (Position -1, Holds -1).
struct TraceFact {
  TraceKind Kind = TraceKind::kNote;
  std::string_view Subject = {};
  std::string_view Value = {};
  std::string_view Detail = {};
  TableRow Row = {};
  int32_t Position = -1;  // 0-based position in a multi-valued field
  int8_t Holds = -1;      // -1 not a test, 0 false, 1 true
};

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // A step begins ("episode 01", "procedure HRG"); later facts and steps
  // belong to it until the matching Close.
  virtual void Open(std::string_view step) = 0;
  virtual void Close() = 0;
  virtual void Fact(const TraceFact& fact) = 0;
};

// Opens a step on a sink for the life of the object; does nothing without one.
class TraceStep {
 public:
  TraceStep(TraceSink* sink, std::string_view step) : sink_(sink) {
    if (sink_ != nullptr) [[unlikely]] sink_->Open(step);
  }
  ~TraceStep() {
    if (sink_ != nullptr) [[unlikely]] sink_->Close();
  }
  TraceStep(const TraceStep&) = delete;
  TraceStep& operator=(const TraceStep&) = delete;

 private:
  TraceSink* sink_;
};

struct GroupingError;

// An error in words: "Procedure at position 1 ("X999"): UZ05 - Invalid
// procedure for Casemix grouping purposes".
std::string ErrorWords(const GroupingError& error);

// Reports errors[from..] to a sink that may be null, each as a kErrorReason
// fact about `subject` ("episode 01", "spell").
void TraceErrors(TraceSink* sink, std::string_view subject, const std::vector<GroupingError>& errors,
                 std::size_t from = 0);

// A free-text fact on a sink that may be null.
inline void TraceNote(TraceSink* sink, std::string_view words) {
  if (sink != nullptr) [[unlikely]] sink->Fact(TraceFact{.Kind = TraceKind::kNote, .Detail = words});
}

}  // namespace vn

#endif  // VN_MODEL_TRACE_H_
