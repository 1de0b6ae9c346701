#include "plugin/explain.h"

#include <limits>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace vn {
namespace {

// "RuleDefs.csv.enc row 40"
std::string Cite(TableRow row) {
  if (!row) return std::string();
  std::string text = TableFileName(row.File);
  text += " row ";
  text += Decimal(row.Row);
  return text;
}

// " (RuleDefs.csv.enc row 40)", or nothing when rows are not cited.
std::string CiteIn(TableRow row, bool cite) {
  if (!cite || !row) return std::string();
  return " (" + Cite(row) + ")";
}

std::string_view YesNo(int8_t holds, std::string_view yes, std::string_view no) { return holds > 0 ? yes : no; }

std::string AtPosition(int32_t position) {
  return position < 0 ? std::string() : " at position " + Decimal(position);
}

// The list a RuleDefs row names (its seventh column).
std::string_view ListOfRuleRow(const RowTexts* rows, TableRow row) {
  if (rows == nullptr) return {};
  const std::vector<std::string>* fields = rows->Row(row);
  return fields == nullptr || fields->size() < 7 ? std::string_view() : std::string_view((*fields)[6]);
}

// "J189 (Lists.csv.enc row 77) K401 (...)": each code with the row that
// puts it in `list`.
std::string CodesWithRows(std::string_view codes, std::string_view list, const RowTexts* rows, bool cite) {
  if (!cite || rows == nullptr || list.empty()) return std::string(codes);
  std::string out;
  std::size_t start = 0;
  while (start <= codes.size()) {
    std::size_t end = codes.find(' ', start);
    if (end == std::string_view::npos) end = codes.size();
    const std::string_view code = codes.substr(start, end - start);
    if (!code.empty()) {
      if (!out.empty()) out += ' ';
      out.append(code);
      if (const int32_t row = rows->ListRow(list, code); row > 0) {
        out += CiteIn(TableRow{TableFile::Lists, row}, true);
      }
    }
    start = end + 1;
  }
  return out;
}

// The trigger set, code type and trigger value of a trigger row.
std::string TriggerKey(const RowTexts* rows, TableRow row) {
  if (rows == nullptr) return std::string();
  const std::vector<std::string>* fields = rows->Row(row);
  if (fields == nullptr || fields->size() < 3) return std::string();
  return (*fields)[0] + " / " + (*fields)[1] + " / " + (*fields)[2];
}

// `ruleShown`: the rule the enclosing gate or entry already names, left
// out of its lines.
std::string Words(const RecordedFact& f, const RowTexts* rows, bool cite, std::string_view ruleShown = {}) {
  switch (f.Kind) {
    case TraceKind::kValidationFailed: {
      std::string text = "check failed: " + f.Subject + AtPosition(f.Position);
      if (f.Value.empty()) return text + " is blank";
      text += " " + Quoted(f.Value) + " is not in the validation list " + Quoted(f.Detail);
      if (cite && f.Row) text += std::string(" of ") + TableFileName(f.Row.File);
      return text;
    }
    case TraceKind::kCombination:
      return "combination: " + f.Subject + AtPosition(f.Position) + " becomes " + f.Value + CiteIn(f.Row, cite);
    case TraceKind::kCodeBlanked:
      return "code blanked: " + f.Value + AtPosition(f.Position) + ", " + f.Detail;
    case TraceKind::kTriggerSearch: {
      std::string text = "trigger search: " + f.Subject + (f.Subject == "1" ? " group" : " groups");
      const std::string key = cite ? TriggerKey(rows, f.Row) : std::string();
      if (!key.empty()) text += " of " + key;
      return text + CiteIn(f.Row, cite);
    }
    case TraceKind::kTriggerAbsent:
      return "no trigger: " + f.Subject + " " + f.Value + " is not a trigger value";
    case TraceKind::kGate:
      return "gate rule " + Quoted(f.Subject) + CiteIn(f.Row, cite) + std::string(YesNo(f.Holds, " holds", " does not hold"));
    case TraceKind::kEntry: {
      std::string text = "entry " + f.Subject;
      if (!f.Detail.empty()) text += " (error code " + f.Detail + ")";
      return text + ", rule " + Quoted(f.Value) + CiteIn(f.Row, cite) + std::string(YesNo(f.Holds, " holds", " does not hold"));
    }
    case TraceKind::kRuleLine: {
      std::string text = (f.Subject == ruleShown && !ruleShown.empty() ? std::string("line") : "rule " + Quoted(f.Subject) + " line") +
                         CiteIn(f.Row, cite) + ": " + f.Detail + ": " +
                         std::string(YesNo(f.Holds, "true", "false"));
      if (!f.Value.empty()) {
        text += ", by " + CodesWithRows(f.Value, ListOfRuleRow(rows, f.Row), rows, cite);
      }
      return text;
    }
    case TraceKind::kRuleUnknown:
      return "no rule to test: false";
    case TraceKind::kTriggerChosen: {
      std::string text = "chosen: " + f.Subject;
      if (!f.Detail.empty()) text += " (error code " + f.Detail + ")";
      return text + CiteIn(f.Row, cite) + ", the first entry that holds in the first group whose gate holds";
    }
    case TraceKind::kNoTrigger:
      return "no group has a gate and an entry that hold";
    case TraceKind::kDominant: {
      std::string text = "dominant code " + f.Value + AtPosition(f.Position) + ", rank " + f.Detail + " in " + f.Subject;
      if (cite && rows != nullptr) {
        if (const int32_t row = rows->ListRow(f.Subject, f.Value); row > 0) {
          text += CiteIn(TableRow{TableFile::Lists, row}, true);
        }
      }
      return text;
    }
    case TraceKind::kUnbundled:
      return "unbundled HRG " + f.Subject + " from " + f.Value + AtPosition(f.Position) + CiteIn(f.Row, cite);
    case TraceKind::kCandidate:
      return "candidate " + f.Subject + ": " + (f.Value.empty() ? std::string("none") : f.Value);
    case TraceKind::kSelection: {
      std::string text = "selected: HRG " + f.Value;
      if (!f.Detail.empty()) text += ", flag " + f.Detail;
      return text + ", as " + f.Subject;
    }
    case TraceKind::kOutcome: {
      std::string text = f.Subject + ": HRG " + (f.Value.empty() ? std::string("none") : f.Value);
      if (!f.Detail.empty()) text += ", flag " + f.Detail;
      return text + std::string(YesNo(f.Holds, ", success", ", no success"));
    }
    case TraceKind::kErrorReason:
      return f.Subject + ": " + f.Detail;
    case TraceKind::kNote:
      return f.Detail;
  }
  return f.Detail;
}

std::string_view KindName(TraceKind kind) {
  switch (kind) {
    case TraceKind::kValidationFailed:
      return "check failed";
    case TraceKind::kCombination:
      return "combination";
    case TraceKind::kCodeBlanked:
      return "code blanked";
    case TraceKind::kTriggerSearch:
      return "trigger search";
    case TraceKind::kTriggerAbsent:
      return "no trigger";
    case TraceKind::kGate:
      return "gate";
    case TraceKind::kEntry:
      return "entry";
    case TraceKind::kRuleLine:
      return "rule line";
    case TraceKind::kRuleUnknown:
      return "no rule";
    case TraceKind::kTriggerChosen:
      return "chosen";
    case TraceKind::kNoTrigger:
      return "no match";
    case TraceKind::kDominant:
      return "dominant";
    case TraceKind::kUnbundled:
      return "unbundled";
    case TraceKind::kCandidate:
      return "candidate";
    case TraceKind::kSelection:
      return "selection";
    case TraceKind::kOutcome:
      return "outcome";
    case TraceKind::kErrorReason:
      return "reason";
    case TraceKind::kNote:
      return "note";
  }
  return "note";
}

// The fact that heads a step of the trigger search: the search itself, a
// gate or an entry, whose outcome is known only after its rule lines.
constexpr int32_t kNoHeading = std::numeric_limits<int32_t>::max();

int32_t HeadingFact(const TraceNode& step) {
  const TraceKind kind = step.Step == "trigger search" ? TraceKind::kTriggerSearch
                         : step.Step == "gate"          ? TraceKind::kGate
                         : step.Step == "entry"         ? TraceKind::kEntry
                                                        : TraceKind::kNote;
  if (kind == TraceKind::kNote) return kNoHeading;
  for (const int32_t item : step.Items) {
    if (item >= 0 && step.Facts[static_cast<std::size_t>(item)].Kind == kind) return item;
  }
  return kNoHeading;
}

void AppendText(const TraceNode& node, const RowTexts* rows, int depth, int32_t heading, std::string& out) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  std::string_view ruleShown;
  if (heading != kNoHeading) {
    const RecordedFact& head = node.Facts[static_cast<std::size_t>(heading)];
    // Views of the fact's own texts (a conditional with "" would make a
    // temporary string and leave the view dangling).
    if (head.Kind == TraceKind::kGate) {
      ruleShown = head.Subject;
    } else if (head.Kind == TraceKind::kEntry) {
      ruleShown = head.Value;
    }
  }
  for (const int32_t item : node.Items) {
    if (item == heading) continue;
    if (item >= 0) {
      out += indent;
      out += Words(node.Facts[static_cast<std::size_t>(item)], rows, true, ruleShown);
      out += '\n';
    } else {
      const TraceNode& step = *node.Steps[static_cast<std::size_t>(-item - 1)];
      const int32_t head = HeadingFact(step);
      out += indent;
      out += head != kNoHeading ? Words(step.Facts[static_cast<std::size_t>(head)], rows, true) : step.Step;
      out += '\n';
      AppendText(step, rows, depth + 1, head, out);
    }
  }
}

using JsonOut = rapidjson::Writer<rapidjson::StringBuffer>;

void String(JsonOut& json, std::string_view text) {
  json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}
void Key(JsonOut& json, std::string_view name) { json.Key(name.data(), static_cast<rapidjson::SizeType>(name.size())); }

void WriteFact(JsonOut& json, const RecordedFact& f, const RowTexts* rows) {
  json.StartObject();
  Key(json, "Fact");
  String(json, KindName(f.Kind));
  Key(json, "Text");
  String(json, Words(f, rows, true));
  if (!f.Subject.empty()) {
    Key(json, "Subject");
    String(json, f.Subject);
  }
  if (!f.Value.empty()) {
    Key(json, "Value");
    String(json, f.Value);
  }
  if (!f.Detail.empty()) {
    Key(json, "Detail");
    String(json, f.Detail);
  }
  if (f.Position >= 0) {
    Key(json, "Position");
    json.Int(f.Position);
  }
  if (f.Holds >= 0) {
    Key(json, "Holds");
    json.Bool(f.Holds > 0);
  }
  if (f.Row) {
    Key(json, "Table");
    String(json, TableFileName(f.Row.File));
    if (f.Row.Row > 0) {
      Key(json, "Row");
      json.Int(f.Row.Row);
      if (const std::vector<std::string>* fields = rows == nullptr ? nullptr : rows->Row(f.Row)) {
        Key(json, "RowText");
        json.StartArray();
        for (const std::string& field : *fields) String(json, field);
        json.EndArray();
      }
    }
  }
  json.EndObject();
}

void WriteItems(JsonOut& json, const TraceNode& node, const RowTexts* rows) {
  json.StartArray();
  for (const int32_t item : node.Items) {
    if (item >= 0) {
      WriteFact(json, node.Facts[static_cast<std::size_t>(item)], rows);
    } else {
      const TraceNode& step = *node.Steps[static_cast<std::size_t>(-item - 1)];
      json.StartObject();
      Key(json, "Step");
      String(json, step.Step);
      Key(json, "Trace");
      WriteItems(json, step, rows);
      json.EndObject();
    }
  }
  json.EndArray();
}

void AppendLines(const TraceNode& node, const std::string& path, std::vector<TraceLine>& lines) {
  for (const int32_t item : node.Items) {
    if (item >= 0) {
      lines.push_back(TraceLine{path, Words(node.Facts[static_cast<std::size_t>(item)], nullptr, false)});
    } else {
      const TraceNode& step = *node.Steps[static_cast<std::size_t>(-item - 1)];
      AppendLines(step, path.empty() ? step.Step : path + " > " + step.Step, lines);
    }
  }
}

}  // namespace

TraceRecorder::TraceRecorder() { open_.push_back(&root_); }

void TraceRecorder::Open(std::string_view step) {
  TraceNode& parent = *open_.back();
  parent.Steps.push_back(std::make_unique<TraceNode>());
  parent.Items.push_back(-static_cast<int32_t>(parent.Steps.size()));
  TraceNode& node = *parent.Steps.back();
  node.Step.assign(step.data(), step.size());
  open_.push_back(&node);
}

TraceNode TraceRecorder::Take() {
  TraceNode root = std::move(root_);
  root_ = TraceNode{};
  open_.assign(1, &root_);
  return root;
}

void TraceRecorder::Close() {
  if (open_.size() > 1) open_.pop_back();
}

void TraceRecorder::Fact(const TraceFact& fact) {
  TraceNode& node = *open_.back();
  node.Items.push_back(static_cast<int32_t>(node.Facts.size()));
  node.Facts.push_back(RecordedFact{.Kind = fact.Kind,
                                    .Subject = std::string(fact.Subject),
                                    .Value = std::string(fact.Value),
                                    .Detail = std::string(fact.Detail),
                                    .Row = fact.Row,
                                    .Position = fact.Position,
                                    .Holds = fact.Holds});
}

Explanation Explain(const ModeRegistry& registry, std::string_view request) {
  TraceRecorder recorder;
  Explanation explanation;
  explanation.Reply = ReplyTo(registry, request, &recorder);
  explanation.Trace = recorder.Take();
  return explanation;
}

Explanation Explain(const DataSet& set, std::string_view request) { return Explain(set.Registry(), request); }

std::string FactText(const RecordedFact& fact, const RowTexts* rows) { return Words(fact, rows, true); }

std::string TraceText(const TraceNode& root, const RowTexts* rows) {
  std::string out;
  AppendText(root, rows, 0, kNoHeading, out);
  return out;
}

std::string ExplanationJson(const Explanation& explanation, const RowTexts* rows) {
  rapidjson::StringBuffer buffer;
  JsonOut json(buffer);
  json.StartObject();
  Key(json, "Reply");
  json.RawValue(explanation.Reply.data(), explanation.Reply.size(), rapidjson::kObjectType);
  Key(json, "Trace");
  WriteItems(json, explanation.Trace, rows);
  json.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string ExplainJson(const DataSet& set, std::string_view request) {
  return ExplanationJson(Explain(set, request), set.Rows());
}

std::string ExplainJson(const ModeRegistry& registry, const RowTexts* rows, std::string_view request) {
  return ExplanationJson(Explain(registry, request), rows);
}

std::vector<TraceLine> TraceLines(const TraceNode& root) {
  std::vector<TraceLine> lines;
  AppendLines(root, std::string(), lines);
  return lines;
}

}  // namespace vn
