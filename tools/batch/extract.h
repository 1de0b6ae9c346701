// Turns the rows of a flat extract into grouping requests: the column rules
// that bind headers to the fields of a mode, the column map for extracts
// with headers of their own, and the grouping of consecutive rows into
// spells.
#ifndef VN_TOOLS_BATCH_EXTRACT_H_
#define VN_TOOLS_BATCH_EXTRACT_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/batch/csv.h"
#include "tools/batch/diagnostics.h"
#include "tools/batch/schema.h"

namespace vn::batch {

// One row of a column map: the extract's own header and the field name it
// stands for (written as a header would be: "Diagnosis", "Spell.Id").
struct ColumnMapEntry {
  std::string Header;
  std::string Field;
};

// Reads a column map: a CSV file of two columns, the extract's header then
// the field name. Rows with fewer than two cells or an empty cell are
// skipped, so a header row of the map's own does no harm unless its first
// cell names a column of the extract. False, with the reason, on a read error.
bool ReadColumnMap(ByteSource& source, std::vector<ColumnMapEntry>* map, std::string* error);

struct ExtractSpell;

struct ExtractOptions {
  const ModeSchema* Mode = nullptr;             // required
  std::span<const ColumnMapEntry> ColumnMap{};  // may be empty
  std::span<const std::string> Keep{};          // input columns carried to records.csv
  char Delimiter = ',';                         // the extract's separator
};

// How the columns of one extract bind to fields.
//
// Column rules (after the column map has renamed a header):
//  - "Spell.X" sets the spell-level field X, any other name the record-level
//    field of that name; names that are no input field of the mode on that
//    level are unused.
//  - A field the schema types "stringarray" takes every column named X,
//    X_n, Xn or X_0n (n a number), in the order of n (X alone counts as 0);
//    among columns of the same n, those the map renamed come first, in map
//    order, then the others in column order. Empty cells are dropped.
//  - When two columns set the same single field, the first one counts.
//  - Without a "Spell.Id" column every row is a spell of its own, whose
//    Spell.Id is the row's "Id".
class ExtractLayout {
 public:
  // False, with the reason, when a column of options.Keep is not in the header.
  bool Build(std::span<const std::string> header, const ExtractOptions& options, std::string* error);

  // The header names that set no field and are not kept, in header order.
  const std::vector<std::string>& unusedColumns() const { return unused_; }
  const std::vector<std::string>& keptNames() const { return keptNames_; }
  std::size_t columnCount() const { return columnCount_; }
  const ModeSchema& mode() const { return *mode_; }

  // How a level's cells become members (for BuildRequest).
  struct Single {
    std::size_t column;
    const SchemaField* field;
  };
  struct List {
    const SchemaField* field;
    std::vector<std::size_t> columns;  // in list order
  };
  struct Level {
    std::vector<Single> singles;
    std::vector<List> lists;
  };

 private:
  friend class RequestBuilder;
  friend void BuildRequest(const ExtractLayout&, bool, ExtractSpell*, std::vector<InputWarning>*);

  const ModeSchema* mode_ = nullptr;
  std::size_t columnCount_ = 0;
  Level spell_;
  Level record_;
  std::ptrdiff_t spellIdColumn_ = -1;
  std::ptrdiff_t recordIdColumn_ = -1;
  char delimiter_ = ',';
  std::vector<std::size_t> keptColumns_;
  std::vector<std::string> keptNames_;
  std::vector<std::string> unused_;
};

// One spell: consecutive rows of the extract, then its request.
struct ExtractSpell {
  std::string SpellId;
  uint64_t FirstLine = 0;        // of its first row
  std::string Rows;              // the text of its rows, each with its line end
  std::vector<uint64_t> RowLines;  // the line each row starts on
  // Made by BuildRequest:
  std::string Request;           // the JSON request for the plug-in; empty when no row could be read
  std::vector<std::vector<std::string>> Kept;  // per record, the kept cells
  std::size_t Records = 0;
  bool Rejected = false;         // strict, and a line warning on one of its rows
};

// Gathers rows into spells on the reading thread, by the Spell.Id cell
// alone; BuildRequest, which may run on another thread, splits and checks
// them. A row whose cells are all empty is skipped.
class RequestBuilder {
 public:
  explicit RequestBuilder(const ExtractLayout& layout) : layout_(layout) {}

  // The column whose cell RawCsvRow::Key must hold.
  std::ptrdiff_t keyColumn() const;
  // Takes a row. Returns true when the row began a
  // new spell and the previous one is complete in *done.
  bool Add(const RawCsvRow& row, ExtractSpell* done);
  // The same for a row already split into cells (from a data frame, say).
  bool Add(const CsvRow& row, ExtractSpell* done);
  // Completes the last spell; false when there is none.
  bool Finish(ExtractSpell* done);

 private:
  void Close(ExtractSpell* done);
  bool Start(std::string_view spellId, uint64_t line, ExtractSpell* done);

  const ExtractLayout& layout_;
  bool open_ = false;
  ExtractSpell current_;
};

// Builds spell->Request, Kept and Records from its rows.
//  - Cells are trimmed of surrounding spaces and tabs; an empty cell sets
//    nothing.
//  - A row with a number of cells other than the header's, or cut off
//    inside quotes, is unreadable: it is left out and reported.
//  - Each cell bound for a field is checked (CheckCell).
// Warnings are appended to `warnings` in row order; with `strict` a line
// warning rejects the spell.
void BuildRequest(const ExtractLayout& layout, bool strict, ExtractSpell* spell, std::vector<InputWarning>* warnings);

// Appends `text` as a JSON string, quotes included.
void AppendJsonString(std::string_view text, std::string* out);

}  // namespace vn::batch

#endif  // VN_TOOLS_BATCH_EXTRACT_H_
