// Why a record got its HRG: one request grouped with a trace, the trace
// kept as a tree of steps and facts, and written as indented text for a
// reader or as a JSON document for a program (the `varnel explain`
// command, the service's explain endpoint, the Python module).
#ifndef VN_PLUGIN_EXPLAIN_H_
#define VN_PLUGIN_EXPLAIN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/trace.h"
#include "plugin/dataset.h"
#include "refdata/rowtexts.h"

namespace vn {

// A fact as kept: TraceFact with texts of its own.
struct RecordedFact {
  TraceKind Kind = TraceKind::kNote;
  std::string Subject;
  std::string Value;
  std::string Detail;
  TableRow Row;
  int32_t Position = -1;
  int8_t Holds = -1;
};

// A step: its name and, in order, its facts and inner steps.
struct TraceNode {
  std::string Step;
  std::vector<RecordedFact> Facts;
  std::vector<std::unique_ptr<TraceNode>> Steps;
  // Items[i] >= 0: Facts[Items[i]]; < 0: Steps[-Items[i] - 1]. The order
  // in which they were reported.
  std::vector<int32_t> Items;
};

// A sink that keeps everything it is told as a tree under one root.
class TraceRecorder final : public TraceSink {
 public:
  TraceRecorder();
  void Open(std::string_view step) override;
  void Close() override;
  void Fact(const TraceFact& fact) override;

  const TraceNode& Root() const { return root_; }
  // Hands the tree over; the recorder is left empty.
  TraceNode Take();

 private:
  TraceNode root_;
  std::vector<TraceNode*> open_;
};

struct Explanation {
  std::string Reply;   // exactly as CS_Process gives it
  TraceNode Trace;     // the root: its steps are those of grouping
};

// Groups `request` with a trace, through the modes of `registry` (the
// plug-in's own processor's, for instance) or of a data set.
Explanation Explain(const ModeRegistry& registry, std::string_view request);
Explanation Explain(const DataSet& set, std::string_view request);

// One line per fact, each step's contents indented by two spaces under it,
// in the domain's words; rows of `rows` (when given) are quoted where a
// fact names them. Ends with a line feed.
std::string TraceText(const TraceNode& root, const RowTexts* rows);

// {"Reply":{...},"Trace":[...]}: the reply as a JSON value, then the steps,
// each {"Step":name,"Trace":[...]}, and facts, each with "Fact" (its kind),
// "Text" (the words of TraceText) and the members that apply: "Subject",
// "Value", "Detail", "Position", "Holds", "Table", "Row", "RowText".
std::string ExplanationJson(const Explanation& explanation, const RowTexts* rows);

// The whole explanation of one request as a JSON document, quoting the
// rows of the data set's own files. For callers that hold a data set and
// want one answer (the service, the Python module); safe from several
// threads at once.
std::string ExplainJson(const DataSet& set, std::string_view request);
// The same through any registry, quoting `rows` (null: rows not quoted).
std::string ExplainJson(const ModeRegistry& registry, const RowTexts* rows, std::string_view request);

// The text of one fact, as TraceText writes it (without indentation).
std::string FactText(const RecordedFact& fact, const RowTexts* rows);

// One fact of a flattened trace: the steps it lies in ("episode 01 >
// procedure HRG") and its words without table rows, so that two data sets
// with rows in other places compare equal where they decide alike.
struct TraceLine {
  std::string Path;
  std::string Words;
  bool operator==(const TraceLine&) const = default;
};

std::vector<TraceLine> TraceLines(const TraceNode& root);

}  // namespace vn

#endif  // VN_PLUGIN_EXPLAIN_H_
