#include "refdata/referencedata.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "refdata/tablefilereader.h"
#include "refdata/tablefiles.h"
#include "refdata/tablekey.h"
#include "refdata/tablerows.h"

namespace vn {
namespace {

using Row = std::span<const std::string>;

constexpr TableReadOptions kDefaultOptions{};
constexpr TableReadOptions kHeaderOptions{true, ',', '"'};

// Load order; the index is the table's slot in LoadReport::Tables.
enum TableSlot { kValidationLists, kLists, kRuleDefs, kTriggers, kCombination, kCode, kTableCount };
constexpr const auto& kFileNames = kTableFileNames;
static_assert(kFileNames.size() == kTableCount);

// The rule-type keywords in RuleType order.
constexpr std::array<std::string_view, 10> kRuleKeywords = {
    "DataItemInList", "NestedDataItemInList", "DGVPInList",       "NestedDGVPInList",
    "True",           "SumListValues",        "SumDistinctValues", "RelDataItemInList",
    "AllDataItemInList", "NextDataItemInList"};

constexpr const char* kMissingListError = "InputRules - Rule list missing from list database";
constexpr const char* kMissingTriggerRuleError = "ImportTriggers  - Rule missing from table";
constexpr const char* kMissingCombinationRuleError = "ImportCombination - Rule missing from table";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool MatchRuleType(std::string_view keyword, RuleType* type) {
  for (std::size_t i = 0; i < kRuleKeywords.size(); ++i) {
    if (EqualsIgnoringCase(keyword, kRuleKeywords[i])) {
      *type = static_cast<RuleType>(i);
      return true;
    }
  }
  return false;
}

// A numeric column: an optional sign and decimal digits, nothing else, in
// the signed 32-bit range.
bool ParseColumnInt(std::string_view text, int32_t* value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > int64_t{2147483648}) return false;
  }
  int64_t v = negative ? -magnitude : magnitude;
  if (v > std::numeric_limits<int32_t>::max()) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// One pass of a loader over its file: opens it, hands out rows and keeps
// the report of where and why the table ended.
class TableRun {
 public:
  TableRun(TableLoadReport& report, std::string_view shape) : report_(report), shape_(shape) {}

  bool Open(const DecipheredFile& file, const TableReadOptions& options) {
    report_.Attempted = true;
    if (!reader_.Open(file, options)) {
      report_.End = TableEnd::kNotOpened;
      report_.EndReason = "the file " + file.Path + " cannot be opened";
      return false;
    }
    report_.Opened = true;
    row_ = options.SkipFirstLine ? 1 : 0;
    if (reader_.EndedInsideRow()) unterminatedRow_ = 1;  // a header line without its line feed
    return true;
  }

  // Opens the file at the start of a row that follows `rowsBefore` rows,
  // header included, to read the rest of the table from there.
  bool OpenAt(const DecipheredFile& file, const TableReadOptions& options, std::size_t offset, int64_t rowsBefore) {
    report_.Attempted = true;
    if (!reader_.Open(file, options, offset)) return false;
    report_.Opened = true;
    row_ = rowsBefore;
    return true;
  }

  // Reads the next row of a stretch known to hold whole rows only; true
  // when its field count lies in [least, most]. Records nothing.
  bool NextWithin(std::size_t least, std::size_t most) {
    ++row_;
    const std::size_t fieldCount = reader_.ReadRow();
    return fieldCount >= least && fieldCount <= most && fieldCount <= TableFileReader::kMaxFieldsPerRow;
  }

  // Reads the next row; true when its field count lies in [least, most].
  // The first row that does not fit (the end of the data among them) ends
  // the table: it is recorded and false returned.
  bool NextFitting(std::size_t least, std::size_t most) {
    ++row_;
    const std::size_t fieldCount = reader_.ReadRow();
    if (fieldCount >= least && fieldCount <= most && fieldCount <= TableFileReader::kMaxFieldsPerRow) {
      if (reader_.EndedInsideRow()) unterminatedRow_ = row_;
      return true;
    }
    End(fieldCount);
    return false;
  }
  Row Fields() const { return reader_.Row(); }
  // Where the row just read stands in the deciphered file, header included.
  TableRow Here(TableFile file) const { return TableRow{file, static_cast<int32_t>(row_)}; }

  void Loaded() { ++report_.RowsRead; }
  void Skipped() { ++report_.RowsSkipped; }

  // Records that the row just read stopped the whole load.
  void Stop(const std::string& detail) {
    report_.End = TableEnd::kMissingName;
    report_.EndRow = row_;
    report_.EndFieldCount = static_cast<int32_t>(reader_.Row().size());
    report_.EndReason = "loading stopped at row " + Decimal(row_) + ": " + detail;
  }

  // The loader's result once the table has ended: true at a clean end.
  bool Finish() const { return report_.EndedCleanly(); }

  // The same for a table that must give at least one row.
  bool FinishRequiringRows(std::string_view withoutRows) {
    if (report_.EndedCleanly() && report_.RowsRead == 0) {
      report_.End = TableEnd::kNoRows;
      report_.EndReason = "the file gives no row; " + std::string(withoutRows);
    }
    return report_.EndedCleanly();
  }

 private:
  // Records that the row just read did not fit (or the data ended), and
  // whether that is the table's clean end.
  void End(std::size_t fieldCount) {
    report_.EndRow = row_;
    report_.EndFieldCount = static_cast<int32_t>(fieldCount);
    report_.ReadFailed = reader_.ReadFailed();
    if (fieldCount == 0) {
      EndOfData();
      return;
    }
    // Look past the row to tell the closing padding from a row of the wrong
    // shape in the middle of the table.
    Row ending = reader_.Row();
    const bool looksLikePadding =
        fieldCount == 1 && ending[0].size() < Blowfish::kBlockSize && reader_.EndedInsideRow();
    const bool tooMany = fieldCount > TableFileReader::kMaxFieldsPerRow;
    int64_t after = 0;
    while (reader_.ReadRow() != 0) ++after;
    report_.RowsNotRead = after;
    report_.ReadFailed = reader_.ReadFailed();
    if (after == 0 && looksLikePadding && !Damaged()) {
      report_.End = TableEnd::kPadding;
      report_.EndedAtPadding = true;
      report_.EndReason = "all rows read; row " + Decimal(row_) +
                          " is the short padding row that closes the file";
      return;
    }
    if (Damaged()) {
      report_.EndReason = DamageText() + "; the table ends at row " + Decimal(row_);
      return;
    }
    if (after == 0 && reader_.EndedInsideRow() && !tooMany) {
      report_.End = TableEnd::kUnfinishedRow;
      report_.EndReason = "the data ends inside row " + Decimal(row_) + " (" +
                          Decimal(static_cast<int64_t>(fieldCount)) + (fieldCount == 1 ? " field" : " fields") +
                          ", where " + std::string(shape_) +
                          "), before its line feed: the file was cut short or damaged";
      return;
    }
    if (tooMany) {
      report_.End = TableEnd::kTooManyFields;
      report_.EndReason = "row " + Decimal(row_) + " has more than " +
                          Decimal(static_cast<int64_t>(TableFileReader::kMaxFieldsPerRow)) +
                          " fields, more than any table has, where " + std::string(shape_) +
                          ", so the table ends there";
    } else {
      report_.End = TableEnd::kWrongShape;
      report_.EndReason = "row " + Decimal(row_) + " has " + Decimal(static_cast<int64_t>(fieldCount)) +
                          (fieldCount == 1 ? " field" : " fields") + " where " + std::string(shape_) +
                          ", so the table ends there";
    }
    if (after > 0) {
      report_.EndReason += "; the " + Decimal(after) + (after == 1 ? " row" : " rows") +
                           " after it were not loaded";
    }
    if (report_.RowsRead == 0 && report_.RowsSkipped == 0) {
      report_.EndReason += " (a first row that does not fit usually means a wrong key or a damaged file)";
    }
  }

  void EndOfData() {
    if (Damaged()) {
      report_.EndReason = DamageText() + "; the data ends after row " + Decimal(row_ - 1);
      return;
    }
    if (reader_.EndedInsideRow()) {
      // Either the last row was loaded without its line feed, or a last
      // line ending in an empty field was dropped: a cut at a block edge.
      const int64_t row = unterminatedRow_ != 0 ? unterminatedRow_ : row_;
      report_.End = TableEnd::kUnfinishedRow;
      report_.EndRow = row;
      report_.EndReason = "the data ends inside row " + Decimal(row) +
                          ", before its line feed: the file was cut short or damaged, and its last "
                          "row may be incomplete";
      return;
    }
    report_.End = TableEnd::kEndOfText;
    report_.EndReason = "end of the data after row " + Decimal(row_ - 1);
  }

  // A read error or a file that stops inside a cipher block: whatever the
  // rows look like, the data did not end where the file's text ends.
  bool Damaged() {
    if (reader_.ReadFailed()) {
      report_.End = TableEnd::kReadError;
      return true;
    }
    if (reader_.EndsInsideBlock()) {
      report_.End = TableEnd::kPartialBlock;
      return true;
    }
    return false;
  }
  std::string DamageText() const {
    return report_.End == TableEnd::kReadError
               ? "a read error ended the file early"
               : "the file's length is not a whole number of 8-byte cipher blocks, so it was cut short "
                 "or damaged";
  }

  TableFileReader reader_;
  TableLoadReport& report_;
  std::string_view shape_;
  int64_t row_ = 0;
  int64_t unterminatedRow_ = 0;  // a loaded row that had no line feed
};

constexpr const char* kTriggerShape = "a TriggerAndRulesToHrg row has at least 8 fields";

// The trigger set, code type and value of a trigger row, as the table keys
// them: a "Combination" of the core and radiotherapy sets is an OPCS code.
std::string_view TriggerCodeType(const std::string& triggerSet, const std::string& codeType) {
  if ((StartsWith(triggerSet, "Core") || StartsWith(triggerSet, "URad")) && codeType == "Combination") {
    return "OPCS";
  }
  return codeType;
}

// The rows of one trigger set and code type follow one another: the map
// of the row before is taken again without looking it up.
struct LastTriggerMap {
  std::string Set;
  std::string CodeType;  // as the row gives it
  TriggerMap* Map = nullptr;
};

void AddTrigger(TriggerTable& triggers, LastTriggerMap& last, Row f, const RuleSet* rule, const RuleSet* gate,
                TableRow here) {
  if (last.Map == nullptr || f[0] != last.Set || f[1] != last.CodeType) {
    TriggerCodeTypes& types = triggers.try_emplace(f[0]).first->second;
    last.Map = &types.try_emplace(std::string(TriggerCodeType(f[0], f[1]))).first->second;
    last.Set = f[0];
    last.CodeType = f[1];
  }
  TriggerList& list = last.Map->try_emplace(f[2]).first->second;
  AppendTriggerRow(list, gate, TriggerEntry{f[4], f[7], rule, here});
}

// Rule names in the triggers, each standing for a placeholder of its own
// until the rules are loaded.
struct RulePlaceholders {
  // At addresses that stay while more are added.
  std::deque<RuleSet> Sets;
  TextMap<const RuleSet*> ByName;

  const RuleSet* For(const std::string& name) {
    auto [it, fresh] = ByName.try_emplace(name, nullptr);
    if (fresh) {
      Sets.emplace_back().Name = name;
      it->second = &Sets.back();
    }
    return it->second;
  }
};

// The line feeds in [p, end).
std::size_t CountLineFeeds(const uint8_t* p, const uint8_t* end) {
  std::size_t count = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    count += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))));
    p += 16;
  }
#endif
  for (; p < end; ++p) count += *p == '\n' ? 1 : 0;
  return count;
}

// One stretch of whole rows of a table file, loaded on a thread of its own.
struct RowStretch {
  std::size_t Offset = 0;  // where its first row starts
  std::size_t Rows = 0;    // its line feeds; the last stretch reads to the end
  int64_t RowsBefore = 0;  // the rows before it, header included
  TableLoadReport Report;
  bool Clean = false;      // every row fitted; for the last, the table ended cleanly
};

// Cuts a large file without quotes at line feeds into up to eight stretches
// of whole rows (after the header line when `options` skips it), so that
// every line feed ends a row. None when the file is not to be cut.
std::vector<RowStretch> CutIntoStretches(const DecipheredFile& file, const TableReadOptions& options) {
  constexpr std::size_t kLeastStretchBytes = 256 * 1024;
  constexpr std::size_t kMostStretches = 8;
  const std::size_t size = file.Bytes.size();
  if (!file.Opened || file.ReadFailed || size < 2 * kLeastStretchBytes) return {};
  const uint8_t* data = file.Bytes.data();
  if (std::memchr(data, options.Quote, size) != nullptr) return {};
  std::size_t first = 0;
  if (options.SkipFirstLine) {
    const void* headerEnd = std::memchr(data, '\n', size);
    if (headerEnd == nullptr) return {};
    first = static_cast<std::size_t>(static_cast<const uint8_t*>(headerEnd) - data) + 1;
  }

  const std::size_t wanted = std::min(kMostStretches, (size - first) / kLeastStretchBytes);
  std::vector<std::size_t> starts{first};
  for (std::size_t i = 1; i < wanted; ++i) {
    const std::size_t target = first + (size - first) / wanted * i;
    if (target <= starts.back()) continue;
    const void* lf = std::memchr(data + target, '\n', size - target);
    if (lf == nullptr) break;
    const std::size_t start = static_cast<std::size_t>(static_cast<const uint8_t*>(lf) - data) + 1;
    if (start >= size) break;
    starts.push_back(start);
  }
  if (starts.size() < 2) return {};

  std::vector<RowStretch> stretches(starts.size());
  int64_t rowsBefore = options.SkipFirstLine ? 1 : 0;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    stretches[i].Offset = starts[i];
    stretches[i].RowsBefore = rowsBefore;
    if (i + 1 < stretches.size()) {
      stretches[i].Rows = CountLineFeeds(data + starts[i], data + starts[i + 1]);
      rowsBefore += static_cast<int64_t>(stretches[i].Rows);
    }
  }
  return stretches;
}

// Loads every stretch at once, `loadRow(stretch, run)` taking each row that
// fits [least, most] in turn. True when every stretch was clean; then
// `report` becomes that of one reading of the whole file.
template <class LoadRow>
bool LoadStretches(const DecipheredFile& file, const TableReadOptions& options, std::string_view shape,
                   std::size_t least, std::size_t most, std::vector<RowStretch>& stretches,
                   TableLoadReport& report, const LoadRow& loadRow) {
  auto load = [&](std::size_t index) {
    RowStretch& stretch = stretches[index];
    TableRun run(stretch.Report, shape);
    if (!run.OpenAt(file, options, stretch.Offset, stretch.RowsBefore)) return;
    if (index + 1 == stretches.size()) {
      while (run.NextFitting(least, most)) loadRow(index, run);
      stretch.Clean = run.Finish();
      return;
    }
    for (std::size_t row = 0; row < stretch.Rows; ++row) {
      if (!run.NextWithin(least, most)) return;
      loadRow(index, run);
    }
    stretch.Clean = true;
  };
  std::vector<std::future<void>> others;
  for (std::size_t i = 1; i < stretches.size(); ++i) {
    others.push_back(std::async(std::launch::async | std::launch::deferred, load, i));
  }
  load(0);
  for (std::future<void>& other : others) other.get();
  for (const RowStretch& stretch : stretches) {
    if (!stretch.Clean) return false;
  }
  const std::string fileName = std::move(report.FileName);
  report = std::move(stretches.back().Report);
  report.FileName = fileName;
  for (std::size_t i = 0; i + 1 < stretches.size(); ++i) {
    report.RowsRead += stretches[i].Report.RowsRead;
    report.RowsSkipped += stretches[i].Report.RowsSkipped;
  }
  return true;
}

// The triggers of one stretch, with placeholders of their own.
struct TriggerSlice {
  TriggerTable Table;
  RulePlaceholders Placeholders;
  LastTriggerMap Last;
};

// Appends the lists of later stretches to those of the first, each list in
// row order. Rules still stand for placeholders, one set per stretch, so the
// gates of two groups that meet are compared by name.
void MergeTriggerMaps(TriggerMap& into, std::span<TriggerMap* const> later) {
  std::size_t most = into.size();
  for (const TriggerMap* from : later) most += from->size();
  into.reserve(most);
  for (TriggerMap* from : later) {
    for (auto& [value, list] : *from) {
      auto [it, fresh] = into.try_emplace(value);
      if (fresh) {
        it->second = std::move(list);
        continue;
      }
      TriggerList& intoList = it->second;
      for (TriggerGroup& group : list) {
        if (intoList.back().Gate->Name == group.Gate->Name) {
          std::vector<TriggerEntry>& entries = intoList.back().Entries;
          entries.insert(entries.end(), std::make_move_iterator(group.Entries.begin()),
                         std::make_move_iterator(group.Entries.end()));
        } else {
          intoList.push_back(std::move(group));
        }
      }
    }
  }
}

// Joins the later stretches' tables to the first's: the small trigger maps
// on the calling thread, each large one on a thread of its own.
void MergeTriggerSlices(std::span<TriggerSlice> slices, TriggerTable& triggers) {
  triggers = std::move(slices[0].Table);
  std::vector<std::pair<TriggerMap*, std::vector<TriggerMap*>>> merges;
  boost::unordered_flat_map<TriggerMap*, std::size_t> mergeOf;
  for (TriggerSlice& slice : slices.subspan(1)) {
    for (auto& [set, types] : slice.Table) {
      TriggerCodeTypes& intoTypes = triggers.try_emplace(set).first->second;
      for (auto& [type, values] : types) {
        TriggerMap* into = &intoTypes.try_emplace(type).first->second;
        auto [it, fresh] = mergeOf.try_emplace(into, merges.size());
        if (fresh) merges.emplace_back(into, std::vector<TriggerMap*>());
        merges[it->second].second.push_back(&values);
      }
    }
  }
  constexpr std::size_t kLargeMerge = 2048;
  std::vector<std::future<void>> large;
  // Named, not bound: clang 14 does not let a lambda capture a
  // structured binding.
  for (auto& merge : merges) {
    TriggerMap* into = merge.first;
    std::vector<TriggerMap*>& later = merge.second;
    std::size_t values = 0;
    for (const TriggerMap* from : later) values += from->size();
    if (values < kLargeMerge) {
      MergeTriggerMaps(*into, later);
    } else {
      large.push_back(std::async(std::launch::async | std::launch::deferred,
                                 [into, &later] { MergeTriggerMaps(*into, later); }));
    }
  }
  for (std::future<void>& merge : large) merge.get();
}

// Loads a large trigger file in stretches of whole rows at once, each on a
// thread of its own, and joins them in row order: the same lists, groups,
// rows and report as one reading from the start, with one set of
// placeholders per stretch. False, when the file is not cut or a stretch
// was not clean, leaving the caller to load the file in one pass.
bool LoadTriggersInSlices(const DecipheredFile& file, TriggerTable& triggers,
                          std::vector<RulePlaceholders>& placeholders, TableLoadReport& report) {
  std::vector<RowStretch> stretches = CutIntoStretches(file, kHeaderOptions);
  if (stretches.empty()) return false;
  std::vector<TriggerSlice> slices(stretches.size());
  const bool clean = LoadStretches(
      file, kHeaderOptions, kTriggerShape, 8, SIZE_MAX, stretches, report,
      [&slices](std::size_t index, TableRun& run) {
        TriggerSlice& slice = slices[index];
        Row f = run.Fields();
        if (f[4].empty()) {
          run.Skipped();
          return;
        }
        const RuleSet* rule = slice.Placeholders.For(f[3]);
        const RuleSet* gate = slice.Placeholders.For(f[6]);
        AddTrigger(slice.Table, slice.Last, f, rule, gate, run.Here(TableFile::Triggers));
        run.Loaded();
      });
  if (!clean) return false;
  MergeTriggerSlices(slices, triggers);
  // Reserved, so that no placeholder is copied to a new address (a deque
  // moves its elements along, but a vector growing copies it).
  placeholders.reserve(placeholders.size() + slices.size());
  for (TriggerSlice& slice : slices) placeholders.push_back(std::move(slice.Placeholders));
  return true;
}

// A Lists row: the code's value in its list, -1 when the value column is
// not a number; a later row of the same code replaces it. The rows of a list
// follow one another: the list of the row before is taken again without
// looking it up.
void AddListRow(ListTable& lists, ListMap*& lastList, std::string& lastName, Row f) {
  int32_t value = -1;
  if (!f[2].empty() && !ParseColumnInt(f[2], &value)) value = -1;
  if (lastList == nullptr || f[0] != lastName) {
    lastList = &lists.try_emplace(f[0]).first->second;
    lastName = f[0];
  }
  lastList->insert_or_assign(f[1], value);
}

// Loads a large Lists file in stretches at once and joins them in row
// order: a later row of a list's code replaces the earlier one's value, as
// in one reading. False as LoadTriggersInSlices.
bool LoadListsInSlices(const DecipheredFile& file, std::string_view shape, ListTable& lists,
                       TableLoadReport& report) {
  std::vector<RowStretch> stretches = CutIntoStretches(file, kDefaultOptions);
  if (stretches.empty()) return false;
  struct ListSlice {
    ListTable Lists;
    ListMap* LastList = nullptr;
    std::string LastName;
  };
  std::vector<ListSlice> slices(stretches.size());
  const bool clean = LoadStretches(file, kDefaultOptions, shape, 3, 3, stretches, report,
                                   [&slices](std::size_t index, TableRun& run) {
                                     ListSlice& slice = slices[index];
                                     AddListRow(slice.Lists, slice.LastList, slice.LastName, run.Fields());
                                     run.Loaded();
                                   });
  if (!clean) return false;
  lists = std::move(slices[0].Lists);
  for (std::size_t i = 1; i < slices.size(); ++i) {
    for (auto& [name, codes] : slices[i].Lists) {
      auto [it, fresh] = lists.try_emplace(name);
      if (fresh) {
        it->second = std::move(codes);
        continue;
      }
      for (auto& [code, value] : codes) it->second.insert_or_assign(code, value);
    }
  }
  return true;
}

// Puts each rule in place of the placeholder that stood for its name in
// the triggers; false, changing nothing, when a name has no rule. The large
// trigger maps are gone through on threads of their own.
bool ResolvePlaceholders(std::span<const RulePlaceholders> placeholders, const RuleTable& rules,
                         TriggerTable& triggers) {
  boost::unordered_flat_map<const RuleSet*, const RuleSet*> rule;
  std::size_t count = 0;
  for (const RulePlaceholders& set : placeholders) count += set.Sets.size();
  rule.reserve(count);
  for (const RulePlaceholders& set : placeholders) {
    for (const RuleSet& placeholder : set.Sets) {
      const RuleSet* named = FindIn(rules, placeholder.Name);
      if (named == nullptr) return false;
      rule.emplace(&placeholder, named);
    }
  }
  auto resolve = [&rule](TriggerMap& values) {
    for (auto& [value, list] : values) {
      for (TriggerGroup& group : list) {
        group.Gate = rule.find(group.Gate)->second;
        for (TriggerEntry& entry : group.Entries) entry.Rule = rule.find(entry.Rule)->second;
      }
    }
  };
  constexpr std::size_t kLargeMap = 2048;
  std::vector<std::future<void>> large;
  for (auto& [set, types] : triggers) {
    for (auto& [type, values] : types) {
      if (values.size() < kLargeMap) {
        resolve(values);
      } else {
        large.push_back(std::async(std::launch::async | std::launch::deferred, resolve, std::ref(values)));
      }
    }
  }
  for (std::future<void>& map : large) map.get();
  return true;
}

}  // namespace

std::string_view RuleTypeKeyword(RuleType type) {
  const auto index = static_cast<std::size_t>(type);
  return index < kRuleKeywords.size() ? kRuleKeywords[index] : std::string_view();
}

const TableLoadReport* LoadReport::FirstFailedTable() const {
  for (const TableLoadReport& table : Tables) {
    if (table.Attempted && !table.EndedCleanly()) return &table;
  }
  return nullptr;
}

void ReferenceData::Clear() {
  // Dependents first: triggers and combinations point at rules, rule lines
  // at lists.
  Combinations.clear();
  Triggers.clear();
  Rules.clear();
  Lists.clear();
  ValidationLists.clear();
  Hrgs.clear();
}

void ReferenceData::StartReport(KeySource source) {
  report_ = LoadReport{};
  report_.Key = source;
  report_.Tables.resize(kTableCount);
  for (std::size_t i = 0; i < kTableCount; ++i) report_.Tables[i].FileName = kFileNames[i];
}

bool ReferenceData::Load(const std::string& dataFolder) { return Load(dataFolder, KeyChoice::Setting()); }

bool ReferenceData::Load(const std::string& dataFolder, const KeyChoice& choice) {
  TableKey key = ChooseTableKey(dataFolder, choice);
  StartReport(key.Source);
  report_.KeyOrigin = std::move(key.Origin);
  if (!key.Problem.empty()) {
    report_.KeyProblem = std::move(key.Problem);
    Clear();
    return false;
  }
  return LoadWithKey(dataFolder, key.Value);
}

bool ReferenceData::Load(const std::string& dataFolder, std::string_view key) {
  StartReport(KeySource::Explicit);
  report_.KeyOrigin = "the caller";
  report_.KeyProblem = TableKeyProblem(key);
  if (!report_.KeyProblem.empty()) {
    Clear();
    return false;
  }
  return LoadWithKey(dataFolder, key);
}

bool ReferenceData::LoadWithKey(const std::string& dataFolder, std::string_view key) {
  // A stopped load leaves the later tables empty rather than holding rows
  // of an earlier load.
  Clear();
  // ECB deciphers every block on its own: the six files are deciphered at
  // once, each on a thread of its own, while the tables load. (Where no
  // thread can be had, a file is deciphered when its table needs it.)
  constexpr auto kPolicy = std::launch::async | std::launch::deferred;
  std::array<std::future<DecipheredFile>, kTableCount> files;
  for (std::size_t i = 0; i < kTableCount; ++i) {
    files[i] = std::async(kPolicy, DecipherWholeFile, dataFolder + kFileNames[i], key);
  }
  // The validation lists and the HRG names depend on no other table: they
  // load beside the chain Lists, RuleDefs, triggers and combinations.
  auto independent = std::async(kPolicy, [this, &files] {
    const bool validationLists = LoadValidationLists(files[kValidationLists].get());
    const bool codes = LoadCodes(files[kCode].get());
    return std::pair<bool, bool>(validationLists, codes);
  });
  // The triggers, the largest table, load beside the lists and the rules:
  // each rule name they give stands first for a placeholder of its own, and
  // the rules are put in place of the placeholders once they are loaded.
  // Entries group by gate as they do by the gate's rule, one per name.
  // A large trigger file loads in stretches at once (LoadTriggersInSlices).
  struct EarlyTriggers {
    DecipheredFile File;
    bool Ok = false;
    // One per rule name (per stretch), at addresses that stay when the
    // result is moved.
    std::vector<RulePlaceholders> Placeholders;
  };
  auto early = std::async(kPolicy, [this, &files] {
    EarlyTriggers loaded;
    loaded.File = files[kTriggers].get();
    if (LoadTriggersInSlices(loaded.File, Triggers, loaded.Placeholders, report_.Tables[kTriggers])) {
      loaded.Ok = true;
      return loaded;
    }
    Triggers.clear();
    loaded.Placeholders.clear();
    RulePlaceholders& placeholders = loaded.Placeholders.emplace_back();
    bool neverStops = false;
    loaded.Ok = LoadTriggers(
        loaded.File, [&placeholders](const std::string& name) { return placeholders.For(name); }, &neverStops);
    return loaded;
  });
  auto findRule = [this](const std::string& name) { return FindIn(Rules, name); };
  auto forget = [this](std::size_t slot) {
    report_.Tables[slot] = TableLoadReport{};
    report_.Tables[slot].FileName = kFileNames[slot];
  };
  // A stop leaves the tables after it in load order unloaded.
  auto stop = [this, &independent, &forget] {
    independent.get();
    Hrgs.clear();
    forget(kCode);
    return false;
  };
  bool ok = LoadLists(files[kLists].get());
  bool stopped = false;
  ok = LoadRuleDefs(files[kRuleDefs].get(), &stopped) && ok;
  EarlyTriggers triggers = early.get();
  if (stopped) {
    Triggers.clear();
    forget(kTriggers);
    return stop();
  }
  if (ResolvePlaceholders(triggers.Placeholders, Rules, Triggers)) {
    ok = triggers.Ok && ok;
  } else {
    // A rule name the rules lack: the table loads again in turn, so as to
    // stop at that name's row.
    Triggers.clear();
    forget(kTriggers);
    ok = LoadTriggers(triggers.File, findRule, &stopped) && ok;
    if (stopped) return stop();
  }
  ok = LoadCombinations(files[kCombination].get(), &stopped) && ok;
  if (stopped) return stop();
  const auto [validationLists, codes] = independent.get();
  return validationLists && codes && ok;
}

bool ReferenceData::LoadValidationLists(const DecipheredFile& file) {
  TableRun run(report_.Tables[kValidationLists], "a ValidationLists row has exactly 2 fields");
  if (!run.Open(file, kDefaultOptions)) return false;
  ValueSet* lastList = nullptr;
  std::string lastName;
  while (run.NextFitting(2, 2)) {
    Row f = run.Fields();
    if (lastList == nullptr || f[0] != lastName) {  // a list's rows follow one another
      lastList = &ValidationLists.try_emplace(f[0]).first->second;
      lastName = f[0];
    }
    lastList->insert(f[1]);
    run.Loaded();
  }
  return run.FinishRequiringRows("without validation lists no field of any record would be checked");
}

bool ReferenceData::LoadLists(const DecipheredFile& file) {
  constexpr std::string_view kShape = "a Lists row has exactly 3 fields";
  if (LoadListsInSlices(file, kShape, Lists, report_.Tables[kLists])) return true;
  Lists.clear();
  TableRun run(report_.Tables[kLists], kShape);
  if (!run.Open(file, kDefaultOptions)) return false;
  ListMap* lastList = nullptr;
  std::string lastName;
  while (run.NextFitting(3, 3)) {
    AddListRow(Lists, lastList, lastName, run.Fields());
    run.Loaded();
  }
  return run.Finish();
}

bool ReferenceData::LoadRuleDefs(const DecipheredFile& file, bool* stopped) {
  TableRun run(report_.Tables[kRuleDefs], "a RuleDefs row has exactly 7 fields");
  if (!run.Open(file, kDefaultOptions)) return false;
  while (run.NextFitting(7, 7)) {
    Row f = run.Fields();
    RuleLine line;
    if (f[0].empty() || !MatchRuleType(f[1], &line.Type)) {
      run.Skipped();
      continue;
    }

    // An empty From means from the first value, an empty To to the last.
    int32_t from = 1;
    int32_t to = std::numeric_limits<int32_t>::max();
    int32_t threshold = 0;
    bool valid = (f[3].empty() || ParseColumnInt(f[3], &from)) &&
                 (f[4].empty() || ParseColumnInt(f[4], &to)) &&
                 (f[5].empty() || ParseColumnInt(f[5], &threshold));
    if (valid) {
      line.From = from;
      line.To = to;
      line.Threshold = static_cast<int16_t>(threshold);  // the low 16 bits
    } else {
      line.From = 1;
      line.To = 1;
      line.Threshold = 0;
    }

    const std::string& listName = f[6];
    if (!listName.empty() && listName != "Default") {
      line.List = FindIn(Lists, listName);
      if (line.List == nullptr) {
        report_.StopError = kMissingListError;
        report_.StopDetail = "rule " + Quoted(f[0]) + " names the list " + Quoted(listName) +
                             ", which Lists.csv.enc does not hold";
        run.Stop(report_.StopDetail);
        *stopped = true;
        return false;
      }
    }

    line.DataItem = RuleLineItem(f[2], listName, f[4]);
    DeriveRuleLine(line);
    line.Source = run.Here(TableFile::RuleDefs);

    RuleSet& rule = Rules.try_emplace(f[0]).first->second;
    if (rule.Lines.empty()) rule.Name = f[0];
    rule.Lines.push_back(std::move(line));
    run.Loaded();
  }
  return run.Finish();
}

bool ReferenceData::LoadTriggers(const DecipheredFile& file,
                                 const std::function<const RuleSet*(const std::string&)>& findRule,
                                 bool* stopped) {
  TableRun run(report_.Tables[kTriggers], kTriggerShape);
  if (!run.Open(file, kHeaderOptions)) return false;
  LastTriggerMap last;
  while (run.NextFitting(8, SIZE_MAX)) {
    Row f = run.Fields();
    const std::string& triggerSet = f[0];
    const std::string& hrg = f[4];
    if (hrg.empty()) {
      run.Skipped();
      continue;
    }
    const RuleSet* rule = findRule(f[3]);
    const RuleSet* gate = rule == nullptr ? nullptr : findRule(f[6]);
    if (rule == nullptr || gate == nullptr) {
      const std::string& missing = rule == nullptr ? f[3] : f[6];
      report_.StopError = kMissingTriggerRuleError;
      report_.StopDetail = std::string("the trigger ") + Quoted(triggerSet) + " / " + Quoted(f[1]) +
                           " / " + Quoted(f[2]) + " names the " + (rule == nullptr ? "rule " : "gate rule ") +
                           Quoted(missing) + ", which RuleDefs.csv.enc does not define";
      run.Stop(report_.StopDetail);
      *stopped = true;
      return false;
    }
    AddTrigger(Triggers, last, f, rule, gate, run.Here(TableFile::Triggers));
    run.Loaded();
  }
  return run.Finish();
}

bool ReferenceData::LoadCombinations(const DecipheredFile& file, bool* stopped) {
  TableRun run(report_.Tables[kCombination], "a Combination row has exactly 3 fields");
  if (!run.Open(file, kHeaderOptions)) return false;
  while (run.NextFitting(3, 3)) {
    Row f = run.Fields();
    if (f[0].empty()) {
      run.Skipped();
      continue;
    }
    const RuleSet* rule = FindIn(Rules, f[1]);
    if (rule == nullptr) {
      report_.StopError = kMissingCombinationRuleError;
      report_.StopDetail = "the combination " + Quoted(f[0]) + " names the rule " + Quoted(f[1]) +
                           ", which RuleDefs.csv.enc does not define";
      run.Stop(report_.StopDetail);
      *stopped = true;
      return false;
    }
    Combinations.try_emplace(f[0]).first->second.push_back(
        CombinationEntry{f[2], std::string(), rule, run.Here(TableFile::Combination)});
    run.Loaded();
  }
  return run.Finish();
}

bool ReferenceData::LoadCodes(const DecipheredFile& file) {
  TableRun run(report_.Tables[kCode], "a Code row has exactly 4 fields");
  if (!run.Open(file, kDefaultOptions)) return false;
  while (run.NextFitting(4, 4)) {
    Row f = run.Fields();
    if (f[0] != "HRG6" || StartsWith(f[2], "UZ")) {
      run.Skipped();
      continue;
    }
    Hrgs.insert_or_assign(f[2], f[3]);
    run.Loaded();
  }
  return run.Finish();
}

}  // namespace vn
