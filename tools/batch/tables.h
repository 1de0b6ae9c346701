// The flat tables made from replies: spells, records, unbundled HRGs and
// errors, one row per item, in the column order of the mode's schema.
#ifndef VN_TOOLS_BATCH_TABLES_H_
#define VN_TOOLS_BATCH_TABLES_H_

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "tools/batch/schema.h"

namespace vn::batch {

enum class Table { kSpells, kRecords, kUnbundled, kErrors };
inline constexpr std::size_t kTables = 4;
// "spells.csv", "records.csv", "unbundled.csv", "errors.csv".
std::string_view TableFileName(Table table);

// Receives table rows. Cells are only valid during the call.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Row(Table table, std::span<const std::string_view> cells) = 0;
};

// Appends every row as RFC 4180 text to the table's string.
class CsvTableText : public RowSink {
 public:
  void Row(Table table, std::span<const std::string_view> cells) override;
  std::array<std::string, kTables> text;
};

// The columns of the four tables for one mode.
//
//  - spells:    Spell.Id, Success, the spell output fields in schema order
//               (Id and Errors aside; none when the mode hides its spell
//               output), ErrorCount
//  - records:   Spell.Id, Id, Success, the record output fields in schema
//               order (Id and Errors aside), ErrorCount, then the kept
//               input columns
//  - unbundled: Spell.Id, Id (empty for the spell), Position (from 1), HRG,
//               Days (the n of an entry written HRG*n, else empty)
//  - errors:    Spell.Id, Id (empty for the spell), Field, Message, Value,
//               Index, Section
class TableLayout {
 public:
  TableLayout(const ModeSchema& mode, std::span<const std::string> kept);

  std::span<const std::string> Header(Table table) const { return headers_[static_cast<std::size_t>(table)]; }
  // Writes the four header rows.
  void WriteHeaders(RowSink& sink) const;

  // Writes the rows of one reply. `spellId` stands in when the reply has no
  // spell "Id"; kept[i] are the kept cells of the i-th record (missing ones
  // are written empty). A reply that is not an object writes nothing.
  // Lists are joined with ';'; values that are not texts are written as
  // JSON writes them.
  void WriteReply(const rapidjson::Value& reply, std::string_view spellId,
                  std::span<const std::vector<std::string>> kept, RowSink& sink) const;

 private:
  std::vector<std::string> spellFields_;
  std::vector<std::string> recordFields_;
  std::size_t keptCount_;
  std::array<std::vector<std::string>, kTables> headers_;
};

// Parses a reply; an unparsable or empty ({}) reply gives a document that
// is not an object or has no members.
void ParseReply(std::string_view reply, rapidjson::Document* document);

// Whether a parsed reply answers a request at all (anything but {}).
bool IsAnswer(const rapidjson::Value& reply);

}  // namespace vn::batch

#endif  // VN_TOOLS_BATCH_TABLES_H_
