#include "tools/batch/extract.h"

#include <algorithm>
#include <unordered_map>

namespace vn::batch {
namespace {

std::string_view Trim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// The n of a list column named X_n, Xn or X_0n after the field name X, or
// -1 when `suffix` is not such a number.
long ListPosition(std::string_view suffix) {
  if (!suffix.empty() && suffix.front() == '_') suffix.remove_prefix(1);
  if (suffix.empty() || suffix.size() > 9) return -1;
  long n = 0;
  for (char c : suffix) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

constexpr std::string_view kSpellPrefix = "Spell.";

}  // namespace

void AppendJsonString(std::string_view text, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->push_back('"');
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out->append(text.data() + plain, i - plain);
    plain = i + 1;
    out->push_back('\\');
    switch (c) {
      case '"': out->push_back('"'); break;
      case '\\': out->push_back('\\'); break;
      case '\n': out->push_back('n'); break;
      case '\r': out->push_back('r'); break;
      case '\t': out->push_back('t'); break;
      default:
        out->append("u00");
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 15]);
    }
  }
  out->append(text.data() + plain, text.size() - plain);
  out->push_back('"');
}

bool ReadColumnMap(ByteSource& source, std::vector<ColumnMapEntry>* map, std::string* error) {
  CsvReader reader(source, 0);
  CsvRow row;
  map->clear();
  while (reader.Next(&row)) {
    if (row.Cells.size() < 2) continue;
    std::string_view header = Trim(row.Cells[0]);
    std::string_view field = Trim(row.Cells[1]);
    if (header.empty() || field.empty()) continue;
    map->push_back(ColumnMapEntry{.Header = std::string(header), .Field = std::string(field)});
  }
  if (source.Failed()) {
    *error = "read error";
    return false;
  }
  return true;
}

bool ExtractLayout::Build(std::span<const std::string> header, const ExtractOptions& options, std::string* error) {
  *this = ExtractLayout();
  mode_ = options.Mode;
  delimiter_ = options.Delimiter;
  columnCount_ = header.size();
  std::unordered_map<std::string_view, std::size_t> mapped;  // header -> map row
  for (std::size_t i = 0; i < options.ColumnMap.size(); ++i) mapped.emplace(options.ColumnMap[i].Header, i);

  for (const std::string& name : options.Keep) {
    auto found = std::find_if(header.begin(), header.end(),
                              [&](const std::string& column) { return Trim(column) == name; });
    if (found == header.end()) {
      *error = "the extract has no column '" + name + "' to keep";
      return false;
    }
    keptColumns_.push_back(static_cast<std::size_t>(found - header.begin()));
    keptNames_.push_back(name);
  }

  struct ListColumn {
    bool spell;
    const SchemaField* field;
    long position;
    std::size_t mapRow;
    std::size_t column;
  };
  std::vector<ListColumn> listColumns;
  for (std::size_t column = 0; column < header.size(); ++column) {
    std::string_view name = Trim(header[column]);
    std::size_t mapRow = options.ColumnMap.size();
    if (auto found = mapped.find(name); found != mapped.end()) {
      mapRow = found->second;
      name = options.ColumnMap[mapRow].Field;
    }
    bool spell = name.starts_with(kSpellPrefix);
    if (spell) name.remove_prefix(kSpellPrefix.size());
    const SchemaField* field = mode_->FindInput(spell, name);
    long position = 0;
    if (field == nullptr) {
      for (const SchemaField& candidate : spell ? mode_->InputSpell : mode_->InputRecord) {
        if (candidate.Type != FieldType::kStringArray || !name.starts_with(candidate.Name)) continue;
        position = ListPosition(name.substr(candidate.Name.size()));
        if (position >= 0) {
          field = &candidate;
          break;
        }
      }
    }
    if (field == nullptr || (field->Type != FieldType::kString && field->Type != FieldType::kStringArray)) {
      if (std::find(keptColumns_.begin(), keptColumns_.end(), column) == keptColumns_.end()) {
        unused_.emplace_back(Trim(header[column]));
      }
      continue;
    }
    if (field->Type == FieldType::kStringArray) {
      listColumns.push_back(ListColumn{spell, field, position, mapRow, column});
      continue;
    }
    Level& level = spell ? spell_ : record_;
    bool taken = std::any_of(level.singles.begin(), level.singles.end(),
                             [&](const Single& single) { return single.field == field; });
    if (taken) continue;
    level.singles.push_back(Single{column, field});
    if (field->Name == "Id") (spell ? spellIdColumn_ : recordIdColumn_) = static_cast<std::ptrdiff_t>(column);
  }

  std::stable_sort(listColumns.begin(), listColumns.end(), [](const ListColumn& a, const ListColumn& b) {
    if (a.position != b.position) return a.position < b.position;
    return a.mapRow < b.mapRow;
  });
  // One list per field, in schema order.
  for (bool spell : {true, false}) {
    Level& level = spell ? spell_ : record_;
    for (const SchemaField& field : spell ? mode_->InputSpell : mode_->InputRecord) {
      List list{&field, {}};
      for (const ListColumn& column : listColumns) {
        if (column.spell == spell && column.field == &field) list.columns.push_back(column.column);
      }
      if (!list.columns.empty()) level.lists.push_back(std::move(list));
    }
  }
  // The spell's own Id is written by the builder, from whichever column gives it.
  std::erase_if(spell_.singles, [](const Single& single) { return single.field->Name == "Id"; });
  return true;
}

std::ptrdiff_t RequestBuilder::keyColumn() const {
  return layout_.spellIdColumn_ >= 0 ? layout_.spellIdColumn_ : layout_.recordIdColumn_;
}

// Hands the open spell over by swapping, so that *done's buffers, grown by
// an earlier spell, are used again for the next one.
void RequestBuilder::Close(ExtractSpell* done) {
  done->SpellId.swap(current_.SpellId);
  done->Rows.swap(current_.Rows);
  done->RowLines.swap(current_.RowLines);
  done->FirstLine = current_.FirstLine;
  done->Request.clear();
  done->Kept.clear();
  done->Records = 0;
  done->Rejected = false;
  open_ = false;
}

// Closes the open spell into *done when the row with `spellId` begins
// another, and opens one for the row when none is open. True when *done
// was filled.
bool RequestBuilder::Start(std::string_view spellId, uint64_t line, ExtractSpell* done) {
  bool completed = false;
  if (open_ && (layout_.spellIdColumn_ < 0 || spellId != current_.SpellId)) {
    Close(done);
    completed = true;
  }
  if (!open_) {
    open_ = true;
    current_.SpellId.assign(spellId);
    current_.FirstLine = line;
    current_.Rows.clear();
    current_.RowLines.clear();
  }
  current_.RowLines.push_back(line);
  return completed;
}

bool RequestBuilder::Add(const RawCsvRow& row, ExtractSpell* done) {
  if (row.Blank) return false;
  bool completed = Start(Trim(row.Key), row.Line, done);
  current_.Rows.append(row.Text);
  return completed;
}

bool RequestBuilder::Add(const CsvRow& row, ExtractSpell* done) {
  bool blank = std::all_of(row.Cells.begin(), row.Cells.end(),
                           [](const std::string& cell) { return Trim(cell).empty(); });
  if (blank) return false;
  std::ptrdiff_t key = keyColumn();
  std::string_view spellId;
  if (key >= 0 && static_cast<std::size_t>(key) < row.Cells.size()) spellId = Trim(row.Cells[static_cast<std::size_t>(key)]);
  bool completed = Start(spellId, row.Line, done);
  AppendCsvRow(row.Cells, &current_.Rows, layout_.delimiter_);
  return completed;
}

bool RequestBuilder::Finish(ExtractSpell* done) {
  if (!open_) return false;
  Close(done);
  return true;
}

namespace {

// Appends the members of one level from a row, checking each cell it uses.
void AppendMembers(const ExtractLayout::Level& level, std::span<const std::string_view> cells, uint64_t line,
                   std::string* out, std::vector<InputWarning>* warnings) {
  for (const auto& single : level.singles) {
    std::string_view value = cells[single.column];
    if (value.empty()) continue;
    CheckCell(*single.field, value, line, warnings);
    out->push_back(',');
    AppendJsonString(single.field->Name, out);
    out->push_back(':');
    AppendJsonString(value, out);
  }
  for (const auto& list : level.lists) {
    out->push_back(',');
    AppendJsonString(list.field->Name, out);
    out->append(":[");
    bool first = true;
    for (std::size_t column : list.columns) {
      std::string_view value = cells[column];
      if (value.empty()) continue;
      CheckCell(*list.field, value, line, warnings);
      if (!first) out->push_back(',');
      first = false;
      AppendJsonString(value, out);
    }
    out->push_back(']');
  }
}

}  // namespace

namespace {

// Splits the rows of a spell into cells, calling take(cells, row index) per
// row (the cells are valid during the call). Rows without a quote, the
// common case, are cut at separators in place; otherwise CsvReader reads
// them; a row cut off inside quotes is passed with `unterminated` set.
template <typename Take>
void SplitRows(std::string_view rows, char delimiter, std::size_t count, Take take) {
  std::vector<std::string_view> cells;
  if (rows.find('"') == std::string_view::npos) {
    std::size_t index = 0;
    while (!rows.empty() && index < count) {
      std::size_t end = rows.find('\n');
      std::string_view line = rows.substr(0, end);
      rows.remove_prefix(end == std::string_view::npos ? rows.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      cells.clear();
      for (;;) {
        std::size_t cut = line.find(delimiter);
        cells.push_back(line.substr(0, cut));
        if (cut == std::string_view::npos) break;
        line.remove_prefix(cut + 1);
      }
      take(cells, index++, false);
    }
    return;
  }
  CsvReader reader(rows, delimiter);
  CsvRow row;
  for (std::size_t index = 0; index < count && reader.Next(&row); ++index) {
    cells.assign(row.Cells.begin(), row.Cells.end());
    take(cells, index, row.Unterminated);
  }
}

}  // namespace

void BuildRequest(const ExtractLayout& layout, bool strict, ExtractSpell* spell, std::vector<InputWarning>* warnings) {
  const std::size_t warningsBefore = warnings->size();
  std::string& request = spell->Request;
  request.clear();
  spell->Kept.clear();
  spell->Records = 0;
  std::string members;
  auto take = [&](std::vector<std::string_view>& cells, std::size_t r, bool unterminated) {
    const uint64_t line = spell->RowLines[r];
    if (unterminated || cells.size() != layout.columnCount_) {
      std::string detail = unterminated ? "a quoted cell is not closed before the end of the input"
                                        : std::to_string(cells.size()) + " cells where the header has " +
                                              std::to_string(layout.columnCount_);
      warnings->push_back(InputWarning{.Kind = WarningKind::kUnreadableLine, .Line = line, .Detail = detail});
      return;
    }
    for (std::string_view& cell : cells) cell = Trim(cell);
    if (spell->Records == 0) {
      // The spell's members come from its first row.
      request.append("{\"Group\":");
      AppendJsonString(layout.mode_->Name, &request);
      request.append(",\"Spell\":{");
      members.clear();
      if (!spell->SpellId.empty()) {
        members.append(",\"Id\":");
        AppendJsonString(spell->SpellId, &members);
      }
      AppendMembers(layout.spell_, cells, line, &members, warnings);
      if (!members.empty()) {
        request.append(members, 1, std::string::npos);  // without the leading comma
        request.push_back(',');
      }
      request.append("\"Episodes\":[");
    }
    members.clear();
    AppendMembers(layout.record_, cells, line, &members, warnings);
    if (spell->Records > 0) request.push_back(',');
    request.push_back('{');
    if (!members.empty()) request.append(members, 1, std::string::npos);
    request.push_back('}');
    ++spell->Records;
    if (!layout.keptColumns_.empty()) {
      std::vector<std::string>& kept = spell->Kept.emplace_back();
      for (std::size_t column : layout.keptColumns_) kept.emplace_back(cells[column]);
    }
  };
  SplitRows(spell->Rows, layout.delimiter_, spell->RowLines.size(), take);
  if (spell->Records > 0) request.append("]}}");
  if (strict) {
    for (std::size_t i = warningsBefore; i < warnings->size(); ++i) {
      if (IsLineWarning((*warnings)[i].Kind)) spell->Rejected = true;
    }
  }
}

}  // namespace vn::batch
