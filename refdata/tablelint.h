// The table lint behind `varnel tables check`: what in a data folder's six
// tables changes values or makes the load fail, each finding with its file
// and row, for a data manager to fix and for a pipeline to act on.
//
// It reads the plain text of every file (byte-order marks, carriage returns
// before line feeds, bytes that are no text), takes from the load report how
// each table ended (the loader's own end-of-table reasons, not derived a
// second time), and walks the rows for names that point nowhere and keys
// that a later row replaces. A wrong key is decided once, before anything
// else: when no opened file deciphers to text, that is the only finding.
#ifndef VN_REFDATA_TABLELINT_H_
#define VN_REFDATA_TABLELINT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "refdata/referencedata.h"

namespace vn {

enum class LintSeverity : uint8_t { kError, kWarning };

struct LintFinding {
  LintSeverity Severity = LintSeverity::kError;
  // A stable name for machines: "key", "wrong-key", "not-opened",
  // "not-text", "byte-order-mark", "carriage-return", "ended-early",
  // "missing-list", "missing-rule", "duplicate-key", "more".
  std::string Code;
  std::string FileName;  // empty for the data set as a whole
  int64_t Row = 0;       // 1-based, a header line included; 0 when not about one row
  int64_t Count = 0;     // rows it concerns: rows affected, or rows lost
  std::string Message;   // words for a data manager, without file and row
};

struct LintReport {
  // The key did not decipher the files (or was not usable): nothing else
  // was checked, and Findings holds that one finding.
  bool KeyFailed = false;
  std::vector<LintFinding> Findings;  // by file in load order, then by row

  int64_t Errors() const;
  int64_t Warnings() const;
};

struct LintInput {
  std::string DataFolder;     // ends with its separator
  std::string_view Key;       // the key the load used (usable, or empty)
  std::string KeyOrigin;      // where it came from, in words, e.g. "the key file keys/2122.txt"
  const LoadReport* Load = nullptr;  // the report of a load of the same folder with the same key
};

// At most this many findings of one kind for one file; the rest are counted
// in one "more" finding.
inline constexpr int kLintFindingsPerKind = 10;

LintReport LintDataSet(const LintInput& input);

}  // namespace vn

#endif  // VN_REFDATA_TABLELINT_H_
