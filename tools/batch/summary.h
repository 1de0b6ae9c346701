// The account of a batch run: what was read, what was grouped and how, and
// how fast. Each worker counts its own replies; the parts are merged.
#ifndef VN_TOOLS_BATCH_SUMMARY_H_
#define VN_TOOLS_BATCH_SUMMARY_H_

#include <cstdint>
#include <string>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "model/text.h"
#include "tools/batch/diagnostics.h"

namespace vn::batch {

// Counts by text. Flat: a count is found on every reply, among thousands of
// HRGs.
using CountMap = boost::unordered_flat_map<std::string, uint64_t, TextHash, TextEqual>;

// Counts from replies. HRGs and grouping method flags are counted per
// grouped unit: the spell for a mode that shows its spell output (admitted
// care), else each record.
struct ReplyCounts {
  uint64_t Spells = 0;        // replies other than {}
  uint64_t Records = 0;       // records in those replies
  uint64_t RecordsUZ01Z = 0;  // records whose HRG is "UZ01Z"
  CountMap ByHrg;
  CountMap ByFlag;   // "GroupingMethodFlag"
  CountMap ByError;  // every error, spell and record: "Field" and "Message" joined by kErrorJoint

  static constexpr char kErrorJoint = '\x1f';

  // Counts one reply, read as it streams (no document is built; this runs
  // once per request on every route). `spellUnits`: count HRGs and flags
  // of the spell rather than its records. Returns the records counted, or
  // -1 when the reply is no answer ({} or not a JSON object).
  int64_t Add(std::string_view reply, bool spellUnits);
  void Merge(const ReplyCounts& other);
};

struct BatchSummary {
  uint64_t LinesRead = 0;
  uint64_t UnreadableLines = 0;
  std::vector<uint64_t> FirstUnreadable;  // the first ten line numbers
  ReplyCounts Counts;
  std::vector<std::pair<WarningKind, uint64_t>> Warnings;  // kinds with a count above 0
  double ElapsedSeconds = 0;
  // What grouped: the plug-in's version and build, and the fingerprint of
  // the data set (refdata/fingerprint.h). Set by the caller; an empty one
  // is left out.
  std::string Version;
  std::string Build;
  std::string DataFingerprint;

  void NoteUnreadable(uint64_t line) {
    ++UnreadableLines;
    if (FirstUnreadable.size() < 10) FirstUnreadable.push_back(line);
  }
  double RecordsPerSecond() const { return ElapsedSeconds > 0 ? Counts.Records / ElapsedSeconds : 0; }

  // Several lines of text, each ended by a line feed: the totals, the twenty
  // most frequent HRGs, the flags, the error messages, the warnings, and
  // elapsed time and rate, then the version and the data fingerprint.
  std::string Text() const;
  // The same as one JSON object (all HRGs, most frequent first):
  // {"LinesRead","Spells","Records","RecordsUZ01Z","UnreadableLines",
  //  "FirstUnreadableLines","HRG":[{"HRG","Count"}],"GroupingMethodFlag":[{"Flag","Count"}],
  //  "Errors":[{"Field","Message","Count"}],"Warnings":[{"Kind","Count"}],"ElapsedSeconds","RecordsPerSecond",
  //  "Version","Build","DataFingerprint"}
  std::string Json() const;
};

}  // namespace vn::batch

#endif  // VN_TOOLS_BATCH_SUMMARY_H_
