// The six reference tables held in memory, loaded from the enciphered table
// files of a data folder. After Load they are only read; the modes keep
// pointers into them (see refdata/bindings.h).
#ifndef VN_REFDATA_REFERENCEDATA_H_
#define VN_REFDATA_REFERENCEDATA_H_

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "model/catalogue.h"
#include "model/record.h"
#include "model/text.h"
#include "model/trace.h"

namespace vn {

// The tables keyed by code, which grouping probes many times a request:
// open addressing, the keys and values in one array, so that a probe costs
// a hash and one or two cache lines. Their values move while the table
// grows, so nothing keeps a pointer into one before it is complete (the
// loaders fill each before any binding is made). The tables keyed by name
// (lists, rules, trigger sets and code types) stay node-based TextMaps.
template <class V>
using CodeMap = boost::unordered_flat_map<std::string, V, TextHash, TextEqual>;
using CodeSet = boost::unordered_flat_set<std::string, TextHash, TextEqual>;

// Allowed values of one validation list.
using ValueSet = CodeSet;

// Item (typically a code) to a signed value; -1 stands for "no value".
using ListMap = CodeMap<int32_t>;

enum class RuleType : uint8_t {
  DataItemInList = 0,
  NestedDataItemInList = 1,
  DGVPInList = 2,
  NestedDGVPInList = 3,
  True = 4,
  SumListValues = 5,
  SumDistinctValues = 6,
  RelDataItemInList = 7,
  AllDataItemInList = 8,
  NextDataItemInList = 9,
};

// The keyword of a rule type as RuleDefs spells it ("DataItemInList"), or
// "" for a number outside the ten types.
std::string_view RuleTypeKeyword(RuleType type);

// One condition of a rule. What evaluation reads of a line (its type,
// window, list, and the item's name and hash that find the record's codes)
// comes first and fills one cache line; the "Old" twin, read only by one
// type, and the source row, read only by a trace, come after it.
struct alignas(64) RuleLine {
  RuleType Type = RuleType::True;
  // Derived once at load so that evaluation needs no name lookups.
  bool IsProcedureItem = false;    // DataItem begins with "Procedure"
  int16_t Threshold = 0;
  uint32_t DataHash = 0;           // FieldNameHash of DataItem
  int32_t From = 1;
  int32_t To = std::numeric_limits<int32_t>::max();
  const ListMap* List = nullptr;  // none for an empty or "Default" list column
  ItemKind Kind = kItemUnknown;    // catalogue kind of DataItem
  uint32_t OldHash = 0;            // FieldNameHash of OldItem
  int16_t DataNumber = -1;         // FieldNumberOf DataItem
  int16_t OldNumber = -1;          // FieldNumberOf OldItem
  std::string DataItem;
  std::string OldItem;             // DataItem followed by "Old"
  TableRow Source = {};            // its row of RuleDefs.csv.enc

  // The record keys of DataItem and OldItem, worked out at load.
  FieldKey DataKey() const { return FieldKey(DataItem, DataHash, DataNumber); }
  FieldKey OldKey() const { return FieldKey(OldItem, OldHash, OldNumber); }
};

// The lines of one rule name, in file order; true when all lines hold.
struct RuleSet {
  std::string Name;
  std::vector<RuleLine> Lines;
};

struct TriggerEntry {
  std::string Hrg;
  std::string ErrorCode;
  const RuleSet* Rule = nullptr;
  TableRow Source = {};  // its row of TriggerAndRulesToHrg.csv.enc
};

// The entries of one trigger value that share a gate rule, as they follow
// one another in the file; the group's row is that of its first entry.
struct TriggerGroup {
  const RuleSet* Gate = nullptr;
  std::vector<TriggerEntry> Entries;
};

// Groups in file order; groups are only appended while loading.
using TriggerList = std::vector<TriggerGroup>;
// Trigger value to its list.
using TriggerMap = CodeMap<TriggerList>;
// Code type to the trigger values under it.
using TriggerCodeTypes = TextMap<TriggerMap>;

struct CombinationEntry {
  std::string Value;   // the combined code
  std::string Unused;  // always empty
  const RuleSet* Rule = nullptr;
  TableRow Source = {};  // its row of Combination.csv.enc
};

using HrgTable = CodeMap<std::string>;
using ValidationListTable = TextMap<ValueSet>;
using ListTable = TextMap<ListMap>;
using RuleTable = TextMap<RuleSet>;
using TriggerTable = TextMap<TriggerCodeTypes>;
using CombinationTable = CodeMap<std::vector<CombinationEntry>>;

// How a table's data ended. Only the first two are clean ends: any other
// end fails the load, because the rows after it (or in it) are missing.
enum class TableEnd : uint8_t {
  kEndOfText,       // the text ended after the line feed of its last row
  kPadding,         // the short final row that closes the file
  kNotRead,         // not attempted: an earlier table stopped the load
  kNotOpened,       // the file cannot be opened
  kWrongShape,      // a row whose field count does not fit the table
  kTooManyFields,   // a row of more fields than any table has
  kUnfinishedRow,   // the data ends inside a row, without its line feed
  kPartialBlock,    // the file's length is not a whole number of cipher blocks
  kReadError,       // a read error ended the file early
  kMissingName,     // a row names a list or rule that is not loaded; the load stops
  kNoRows,          // a table that must not be empty yielded no row
};

// True for the ends after which nothing of the table is missing.
constexpr bool IsCleanEnd(TableEnd end) { return end == TableEnd::kEndOfText || end == TableEnd::kPadding; }

// What happened to one table file during a load, for the data tools.
struct TableLoadReport {
  std::string FileName;        // e.g. "Lists.csv.enc"
  bool Attempted = false;      // the loader ran (a stopped load skips later ones)
  bool Opened = false;
  int64_t RowsRead = 0;        // rows that fitted the table's shape and were loaded
  int64_t RowsSkipped = 0;     // rows that fitted but were skipped (empty key, unknown rule
                               // type, an HRG row that is not stored)
  int64_t RowsNotRead = 0;     // rows after the one that ended the table (never loaded)
  TableEnd End = TableEnd::kNotRead;
  bool EndedAtPadding = false; // ended by the short final row that closes every file
  bool ReadFailed = false;     // a read error ended the file early
  int64_t EndRow = 0;          // 1-based row number (header included) of the row that ended the table
  int32_t EndFieldCount = 0;   // its field count (0 at the end of the data; at most
                               // TableFileReader::kMaxFieldsPerRow + 1)
  std::string EndReason;       // words for a data manager: why the table ended where it did

  bool EndedCleanly() const { return IsCleanEnd(End); }
};

struct KeyChoice;  // refdata/tablekey.h

// Where the table-file key came from during the last load.
enum class KeySource { None, Environment, KeyFile, Explicit };

struct LoadReport {
  KeySource Key = KeySource::None;
  std::string KeyOrigin;           // where the key came from, in words; never the key
  std::string KeyProblem;          // empty when a usable key was found
  std::string StopError;           // one of the three load-error texts, when loading stopped
  std::string StopDetail;          // which row named which missing list or rule
  std::vector<TableLoadReport> Tables;  // in load order

  // The first table, in load order, that failed the load (not opened,
  // ended early, stopped it, or empty where rows are required); nullptr
  // when every attempted table ended cleanly.
  const TableLoadReport* FirstFailedTable() const;
};

struct DecipheredFile;

class ReferenceData {
 public:
  ReferenceData() = default;
  ReferenceData(const ReferenceData&) = delete;
  ReferenceData& operator=(const ReferenceData&) = delete;

  // Loads the six files of `dataFolder` (a plain path prefix: each file name
  // is appended unchanged, so the folder ends with its separator). The key
  // is the TableFileKey setting (refdata/tablekey.h). Returns true only when
  // a valid key was found, all six files opened, every table's data ended
  // at its clean end (TableEnd), ValidationLists.csv.enc gave at least one
  // row and no load stopped. A wrong key therefore fails too: its
  // deciphered text does not end cleanly.
  bool Load(const std::string& dataFolder);
  // The same with the key `key` stands for (refdata/tablekey.h).
  bool Load(const std::string& dataFolder, const KeyChoice& key);
  // The same with an explicit 15-character key (tests, tools).
  bool Load(const std::string& dataFolder, std::string_view key);

  const LoadReport& Report() const { return report_; }

  HrgTable Hrgs;
  ValidationListTable ValidationLists;
  ListTable Lists;
  RuleTable Rules;
  TriggerTable Triggers;
  CombinationTable Combinations;

 private:
  void Clear();
  void StartReport(KeySource source);
  bool LoadWithKey(const std::string& dataFolder, std::string_view key);
  // The six loaders, in load order, each over its file deciphered whole.
  // Each empties nothing itself (LoadWithKey clears every table first) and
  // returns false when its file cannot be opened; the three that resolve
  // names set *stopped when a name is missing.
  bool LoadValidationLists(const DecipheredFile& file);
  bool LoadLists(const DecipheredFile& file);
  bool LoadRuleDefs(const DecipheredFile& file, bool* stopped);
  // The triggers name their rules through `findRule` (nullptr for a name
  // the rules lack).
  bool LoadTriggers(const DecipheredFile& file,
                    const std::function<const RuleSet*(const std::string&)>& findRule, bool* stopped);
  bool LoadCombinations(const DecipheredFile& file, bool* stopped);
  bool LoadCodes(const DecipheredFile& file);
  LoadReport report_;
};

}  // namespace vn

#endif  // VN_REFDATA_REFERENCEDATA_H_
