// Input diagnostics: what in a request or an extract cell the plug-in will
// ignore or the reference data will not match, reported as data (appended
// to a vector) so that each front end (the command line, the Python module,
// the HTTP endpoint) words and limits them its own way.
#ifndef VN_TOOLS_BATCH_DIAGNOSTICS_H_
#define VN_TOOLS_BATCH_DIAGNOSTICS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/batch/schema.h"

namespace vn::batch {

enum class WarningKind {
  kNotText,         // a member that is a number, true/false, null, an object, or a list for a single field
  kNotTextList,     // a list field given as a text, or holding an element that is not a text
  kUnreadableLine,  // a line the plug-in cannot read, or an extract row that does not fit the header
  kDottedCode,      // a code cell with a dot, such as K43.0
  kLowerCaseCode,   // a code cell with lower-case letters
  kPlaceholder,     // a cell such as NaN, NULL or None standing for a missing value
  kUnusedColumns,   // extract columns that set no field (once per extract)
};
inline constexpr std::size_t kWarningKinds = 7;

struct InputWarning {
  WarningKind Kind = WarningKind::kNotText;
  uint64_t Line = 0;     // from 1; 0 for kUnusedColumns
  std::string Field{};   // the member or field name; the column names for kUnusedColumns
  std::string Value{};   // the value as written (a number's digits, the cell)
  std::string Detail{};  // kNotText/kNotTextList: what it is ("a number"); kUnreadableLine: why
};

// A warning in words, without the line number, e.g.
// `"Age" is a number (72), which the plug-in ignores: write it as a text, "72"`.
std::string DescribeWarning(const InputWarning& warning);

// A short name of the kind for counts ("not a text", "code with a dot").
std::string_view WarningKindName(WarningKind kind);

// Whether --strict makes a line with this warning an error (every kind that
// belongs to a line).
inline bool IsLineWarning(WarningKind kind) { return kind != WarningKind::kUnusedColumns; }

// Counts warnings per kind and admits the first `limit` lines of each.
class WarningTally {
 public:
  explicit WarningTally(std::size_t limit) : limit_(limit) {}
  // True when the warning is among the first `limit` of its kind.
  bool Admit(WarningKind kind) { return ++counts_[static_cast<std::size_t>(kind)] <= limit_; }
  uint64_t Count(WarningKind kind) const { return counts_[static_cast<std::size_t>(kind)]; }
  std::size_t limit() const { return limit_; }

 private:
  std::size_t limit_;
  std::array<uint64_t, kWarningKinds> counts_{};
};

// What a JSON-lines request named, read alongside its diagnostics.
struct RequestGlance {
  std::string Group;
  std::string SpellId;
  bool Readable = false;  // well-formed JSON whose root is an object
};

// Reads one request line and reports, for the spell and each episode, the
// members the plug-in will ignore because of their type, judged against the
// input fields `modes` gives the request's "Group" (a member the mode does
// not name is judged by its value alone). Appends to `warnings`, each with
// `line`. Never fails: a line that is not JSON only leaves glance->Readable
// false.
void InspectRequest(std::string_view json, uint64_t line, const std::vector<ModeSchema>& modes,
                    RequestGlance* glance, std::vector<InputWarning>* warnings);
// The same, several times faster, for a request the plug-in has read (so a
// well-formed JSON text): see jsonscan.h. Falls back on InspectRequest for
// a text the fast reader does not take.
void InspectReadRequest(std::string_view json, uint64_t line, const std::vector<ModeSchema>& modes,
                        RequestGlance* glance, std::vector<InputWarning>* warnings);

class ShapeCursor;

// InspectReadRequest with the schema's fields sorted by shape once, for a
// run that inspects many requests: the usual request (a "Group" text before
// the "Spell", whose members and episodes' members are texts and lists of
// texts of the right shapes, with no escape anywhere) is read in one pass
// without the general reader; any other goes to InspectReadRequest. The
// schema must outlive the inspector.
class RequestInspector {
 public:
  explicit RequestInspector(const std::vector<ModeSchema>& modes);
  // As InspectReadRequest, and *mode set to the request's mode (null when
  // the schema has none of that name).
  void Inspect(std::string_view json, uint64_t line, RequestGlance* glance, std::vector<InputWarning>* warnings,
               const ModeSchema** mode) const;

 private:
  struct Level {
    std::vector<std::string_view> lists;  // the names of the list fields
    uint64_t lengths = 0;  // bit n: a list name of n bytes (bit 63: of 63 or more)
  };
  struct ModeFields {
    const ModeSchema* mode;
    Level levels[2];  // spell, record
  };
  bool ReadUsual(std::string_view json, RequestGlance* glance, const ModeSchema** mode) const;
  bool ReadRecord(ShapeCursor& cursor, const ModeFields* fields, bool spell, RequestGlance* glance) const;
  bool IsList(const ModeFields& fields, bool spell, std::string_view name) const;

  const std::vector<ModeSchema>& modes_;
  std::vector<ModeFields> fields_;  // one per mode, in the schema's order
};

// Checks one extract cell (already trimmed, not empty) bound for `field`:
// a placeholder text for any field, a dot or lower-case letters for a code
// of a list field. Appends to `warnings`.
void CheckCell(const SchemaField& field, std::string_view value, uint64_t line,
               std::vector<InputWarning>* warnings);

}  // namespace vn::batch

#endif  // VN_TOOLS_BATCH_DIAGNOSTICS_H_
