#include "tools/batch/tables.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "tools/batch/csv.h"

namespace vn::batch {
namespace {

// A member's value as one cell.
void CellText(const rapidjson::Value& value, std::string* out) {
  out->clear();
  if (value.IsString()) {
    out->assign(value.GetString(), value.GetStringLength());
    return;
  }
  if (value.IsArray()) {
    bool first = true;
    std::string element;
    for (const rapidjson::Value& item : value.GetArray()) {
      if (!first) out->push_back(';');
      first = false;
      CellText(item, &element);
      out->append(element);
    }
    return;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  out->assign(buffer.GetString(), buffer.GetSize());
}

const rapidjson::Value* Member(const rapidjson::Value& object, std::string_view name) {
  auto found = object.FindMember(rapidjson::Value(rapidjson::StringRef(name.data(), name.size())));
  return found == object.MemberEnd() ? nullptr : &found->value;
}

std::string_view Text(const rapidjson::Value* value) {
  return value != nullptr && value->IsString() ? std::string_view(value->GetString(), value->GetStringLength())
                                               : std::string_view();
}

std::string_view SuccessText(const rapidjson::Value& object) {
  const rapidjson::Value* success = Member(object, "Success");
  if (success == nullptr || !success->IsBool()) return "";
  return success->GetBool() ? "true" : "false";
}

std::size_t ErrorCount(const rapidjson::Value& object) {
  const rapidjson::Value* errors = Member(object, "Errors");
  return errors != nullptr && errors->IsArray() ? errors->Size() : 0;
}

// Cells of one row, owning their texts.
class RowCells {
 public:
  void Clear() { count_ = 0; }
  std::string& Next() {
    if (count_ == texts_.size()) texts_.emplace_back();
    std::string& text = texts_[count_++];
    text.clear();
    return text;
  }
  void Add(std::string_view text) { Next().assign(text); }
  void Emit(Table table, RowSink& sink) {
    views_.clear();
    for (std::size_t i = 0; i < count_; ++i) views_.push_back(texts_[i]);
    sink.Row(table, views_);
  }

 private:
  std::vector<std::string> texts_;
  std::vector<std::string_view> views_;
  std::size_t count_ = 0;
};

void WriteUnbundled(const rapidjson::Value& object, std::string_view spellId, std::string_view id, RowCells& row,
                    RowSink& sink) {
  const rapidjson::Value* list = Member(object, "UnbundledHRG");
  if (list == nullptr || !list->IsArray()) return;
  std::size_t position = 0;
  for (const rapidjson::Value& entry : list->GetArray()) {
    ++position;
    std::string_view text = Text(&entry);
    std::size_t star = text.find('*');
    row.Clear();
    row.Add(spellId);
    row.Add(id);
    row.Add(std::to_string(position));
    row.Add(text.substr(0, star));
    row.Add(star == std::string_view::npos ? std::string_view() : text.substr(star + 1));
    row.Emit(Table::kUnbundled, sink);
  }
}

void WriteErrors(const rapidjson::Value& object, std::string_view spellId, std::string_view id, RowCells& row,
                 RowSink& sink) {
  const rapidjson::Value* errors = Member(object, "Errors");
  if (errors == nullptr || !errors->IsArray()) return;
  for (const rapidjson::Value& error : errors->GetArray()) {
    if (!error.IsObject()) continue;
    row.Clear();
    row.Add(spellId);
    row.Add(id);
    for (const char* name : {"Field", "Message", "Value", "Index", "Section"}) {
      const rapidjson::Value* value = Member(error, name);
      std::string& cell = row.Next();
      if (value != nullptr) CellText(*value, &cell);
    }
    row.Emit(Table::kErrors, sink);
  }
}

}  // namespace

std::string_view TableFileName(Table table) {
  switch (table) {
    case Table::kSpells: return "spells.csv";
    case Table::kRecords: return "records.csv";
    case Table::kUnbundled: return "unbundled.csv";
    case Table::kErrors: return "errors.csv";
  }
  return "";
}

void CsvTableText::Row(Table table, std::span<const std::string_view> cells) {
  AppendCsvRow(cells, &text[static_cast<std::size_t>(table)]);
}

TableLayout::TableLayout(const ModeSchema& mode, std::span<const std::string> kept) : keptCount_(kept.size()) {
  auto outputs = [](const std::vector<SchemaField>& fields, std::vector<std::string>* names) {
    for (const SchemaField& field : fields) {
      if (field.Name != "Id" && field.Type != FieldType::kErrorArray) names->push_back(field.Name);
    }
  };
  if (!mode.HideSpellOutput) outputs(mode.OutputSpell, &spellFields_);
  outputs(mode.OutputRecord, &recordFields_);

  auto& spells = headers_[static_cast<std::size_t>(Table::kSpells)];
  spells = {"Spell.Id", "Success"};
  spells.insert(spells.end(), spellFields_.begin(), spellFields_.end());
  spells.push_back("ErrorCount");
  auto& records = headers_[static_cast<std::size_t>(Table::kRecords)];
  records = {"Spell.Id", "Id", "Success"};
  records.insert(records.end(), recordFields_.begin(), recordFields_.end());
  records.push_back("ErrorCount");
  records.insert(records.end(), kept.begin(), kept.end());
  headers_[static_cast<std::size_t>(Table::kUnbundled)] = {"Spell.Id", "Id", "Position", "HRG", "Days"};
  headers_[static_cast<std::size_t>(Table::kErrors)] = {"Spell.Id", "Id",    "Field",  "Message",
                                                        "Value",    "Index", "Section"};
}

void TableLayout::WriteHeaders(RowSink& sink) const {
  for (std::size_t t = 0; t < kTables; ++t) {
    std::vector<std::string_view> cells(headers_[t].begin(), headers_[t].end());
    sink.Row(static_cast<Table>(t), cells);
  }
}

void TableLayout::WriteReply(const rapidjson::Value& reply, std::string_view spellIdFallback,
                             std::span<const std::vector<std::string>> kept, RowSink& sink) const {
  if (!IsAnswer(reply)) return;
  thread_local RowCells row;
  const rapidjson::Value* replyId = Member(reply, "Id");
  const std::string spellId(replyId != nullptr && replyId->IsString() ? Text(replyId) : spellIdFallback);

  row.Clear();
  row.Add(spellId);
  row.Add(SuccessText(reply));
  for (const std::string& field : spellFields_) {
    const rapidjson::Value* value = Member(reply, field);
    std::string& cell = row.Next();
    if (value != nullptr) CellText(*value, &cell);
  }
  row.Add(std::to_string(ErrorCount(reply)));
  row.Emit(Table::kSpells, sink);
  WriteUnbundled(reply, spellId, "", row, sink);
  WriteErrors(reply, spellId, "", row, sink);

  const rapidjson::Value* episodes = Member(reply, "Episodes");
  if (episodes == nullptr || !episodes->IsArray()) return;
  std::size_t index = 0;
  for (const rapidjson::Value& record : episodes->GetArray()) {
    if (!record.IsObject()) continue;
    const std::string id(Text(Member(record, "Id")));
    row.Clear();
    row.Add(spellId);
    row.Add(id);
    row.Add(SuccessText(record));
    for (const std::string& field : recordFields_) {
      const rapidjson::Value* value = Member(record, field);
      std::string& cell = row.Next();
      if (value != nullptr) CellText(*value, &cell);
    }
    row.Add(std::to_string(ErrorCount(record)));
    for (std::size_t k = 0; k < keptCount_; ++k) {
      row.Add(index < kept.size() && k < kept[index].size() ? std::string_view(kept[index][k]) : std::string_view());
    }
    row.Emit(Table::kRecords, sink);
    WriteUnbundled(record, spellId, id, row, sink);
    WriteErrors(record, spellId, id, row, sink);
    ++index;
  }
}

void ParseReply(std::string_view reply, rapidjson::Document* document) {
  document->Parse(reply.data(), reply.size());
}

bool IsAnswer(const rapidjson::Value& reply) { return reply.IsObject() && reply.MemberCount() > 0; }

}  // namespace vn::batch
