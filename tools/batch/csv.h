// RFC 4180 text: a reader for the extracts analysts hold and a writer for
// the flat tables they load into a spreadsheet, pandas or a database.
#ifndef VN_TOOLS_BATCH_CSV_H_
#define VN_TOOLS_BATCH_CSV_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/batch/source.h"

namespace vn::batch {

// One row as read: its cells, unquoted but not trimmed.
struct CsvRow {
  std::vector<std::string> Cells;
  uint64_t Line = 0;        // the line the row starts on, from 1
  bool Unterminated = false;  // the input ended inside a quoted cell
};

// One row as found, not yet split: its text with its line end, and one
// cell of it read out (for grouping rows before they are parsed).
struct RawCsvRow {
  std::string Text;
  std::string Key;            // the cell at the key column, unquoted, not trimmed
  uint64_t Line = 0;
  bool Blank = false;         // every cell empty or spaces
  bool Unterminated = false;  // the input ended inside a quoted cell
};

// The separators an extract may use; the header row chooses among them.
inline constexpr std::string_view kCsvDelimiters = ",;|\t";

// The separator of a header line: the one of kCsvDelimiters that occurs most
// often outside quotes, the earlier in that list on a tie; ',' when none does.
char DetectDelimiter(std::string_view headerLine);

// Reads rows one at a time.
//
// Rules:
//  - A UTF-8 byte-order mark at the very start is skipped.
//  - Rows end at LF or CRLF outside quotes; a lone CR inside a cell is kept.
//  - A cell that starts with '"' (after spaces) is quoted: it runs to the
//    next lone '"', "" stands for one '"', and separators and line ends
//    inside it belong to the cell. Text after the closing quote and before
//    the separator is appended as it stands.
//  - A line holding nothing at all is no row (blank lines are skipped).
//  - `a,b,` is three cells, the last one empty.
//  - With `delimiter` 0 the separator is detected from the first line
//    (DetectDelimiter), before anything is returned.
class CsvReader {
 public:
  CsvReader(ByteSource& source, char delimiter);
  // Over text held in memory (copied once; no read buffer of its own).
  CsvReader(std::string_view text, char delimiter);
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // False at the end of the input (or a read error: source.Failed()).
  bool Next(CsvRow* row);
  // The next row unsplit, by the same rules, with the cell at `keyColumn`
  // read out (none for a negative column). A CsvReader over the Text of
  // such rows (with this delimiter) returns the same cells as Next would.
  // Finding rows this way is several times faster than splitting them.
  bool NextRaw(RawCsvRow* row, std::ptrdiff_t keyColumn);
  char delimiter() const { return delimiter_; }
  // The lines taken so far, a line end inside quotes included.
  uint64_t lines() const { return endedByFeed_ ? line_ - 1 : line_; }

 private:
  bool Fill();
  int Peek();
  void Start();
  bool SkipBlankLines();

  ByteSource* source_;  // null over text
  char delimiter_;
  std::string buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  bool started_ = false;
  uint64_t line_ = 1;
  bool endedByFeed_ = true;
  std::size_t widest_ = 0;  // the most cells a row had so far
};

// Appends one row to `out` in RFC 4180 form: cells separated by
// `delimiter`, the row ended by CRLF; a cell holding the delimiter, '"', CR
// or LF, or starting or ending with a space, is quoted with its quotes
// doubled.
void AppendCsvRow(std::span<const std::string_view> cells, std::string* out, char delimiter = ',');
void AppendCsvRow(std::span<const std::string> cells, std::string* out, char delimiter = ',');

}  // namespace vn::batch

#endif  // VN_TOOLS_BATCH_CSV_H_
