#include "refdata/tablelint.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "model/text.h"
#include "refdata/tablefilereader.h"
#include "refdata/tablefiles.h"

namespace vn {
namespace {

// Slots of kTableFileNames.
enum Slot { kValidationLists, kLists, kRuleDefs, kTriggers, kCombination, kCode };

// The two tables whose first line is a header, skipped by the loader.
constexpr bool HasHeader(std::size_t slot) { return slot == kTriggers || slot == kCombination; }

std::string Rows(int64_t n) { return Decimal(n) + (n == 1 ? " row" : " rows"); }

std::string ByteHex(uint8_t byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[byte >> 4] + kHex[byte & 0x0F];
}

// Collects findings, keeping at most kLintFindingsPerKind of one code for
// one file and counting the rest.
class Findings {
 public:
  void Add(LintFinding finding) {
    int& seen = seen_[{finding.FileName, finding.Code}];
    if (++seen > kLintFindingsPerKind) {
      LintFinding& more = more_[{finding.FileName, finding.Code}];
      if (more.Code.empty()) {
        more = LintFinding{finding.Severity, "more", finding.FileName, 0, 0, ""};
        moreOf_.emplace_back(finding.FileName, finding.Code);
      }
      ++more.Count;
      return;
    }
    list_.push_back(std::move(finding));
  }

  // The "more" findings go after the others of their file.
  std::vector<LintFinding> Take(const std::vector<std::string>& fileOrder) {
    std::vector<LintFinding> out;
    for (const std::string& file : fileOrder) {
      for (LintFinding& f : list_) {
        if (f.FileName == file) out.push_back(std::move(f));
      }
      for (const auto& key : moreOf_) {
        if (key.first != file) continue;
        LintFinding& more = more_[key];
        more.Message = Decimal(more.Count) + " more findings of the kind \"" + key.second +
                       "\" in this file are not listed";
        out.push_back(std::move(more));
      }
    }
    return out;
  }

 private:
  std::vector<LintFinding> list_;
  std::map<std::pair<std::string, std::string>, int> seen_;
  std::map<std::pair<std::string, std::string>, LintFinding> more_;
  std::vector<std::pair<std::string, std::string>> moreOf_;
};

struct TableText {
  bool Opened = false;
  TextScan Scan;
};

// Walks the rows of one table as the loader reads them, giving each row
// with its 1-based number (a header line counted).
template <typename Visit>
void ForEachRow(const std::string& path, std::string_view key, bool header, Visit visit) {
  TableFileReader reader;
  TableReadOptions options;
  options.SkipFirstLine = header;
  if (!reader.Open(path, key, options)) return;
  int64_t row = header ? 1 : 0;
  while (reader.ReadRow() != 0) {
    ++row;
    visit(row, reader.Row());
  }
}

// The finding for a table whose data ended anywhere but at its clean end,
// in the loader's words, with the rows lost: the row where it ended and
// every row of the text after it. Rows that name a missing list or rule are
// found row by row instead.
void AddEnding(const TableLoadReport& table, const TextScan& scan, Findings& findings) {
  if (!table.Attempted || table.EndedCleanly()) return;
  if (table.End == TableEnd::kMissingName || table.End == TableEnd::kNotOpened) return;
  const int64_t lost = table.EndRow > 0 ? std::max<int64_t>(0, scan.RowCount() - table.EndRow + 1) : 0;
  std::string message = "the table ended early: " + table.EndReason;
  if (lost > 0) message += " (" + Rows(lost) + " lost)";
  findings.Add(LintFinding{LintSeverity::kError, "ended-early", table.FileName, table.EndRow, lost, message});
}

}  // namespace

int64_t LintReport::Errors() const {
  int64_t n = 0;
  for (const LintFinding& f : Findings) n += f.Severity == LintSeverity::kError ? 1 : 0;
  return n;
}

int64_t LintReport::Warnings() const {
  int64_t n = 0;
  for (const LintFinding& f : Findings) n += f.Severity == LintSeverity::kWarning ? 1 : 0;
  return n;
}

LintReport LintDataSet(const LintInput& input) {
  LintReport report;
  if (input.Load != nullptr && !input.Load->KeyProblem.empty()) {
    report.KeyFailed = true;
    report.Findings.push_back(LintFinding{LintSeverity::kError, "key", "", 0, 0,
                                          "no usable key: " + input.Load->KeyProblem});
    return report;
  }

  std::array<TableText, kTableFileNames.size()> texts;
  int opened = 0;
  int binary = 0;
  for (std::size_t i = 0; i < kTableFileNames.size(); ++i) {
    TableText& text = texts[i];
    DecipherOutcome outcome = DecipherTableFile(input.DataFolder + kTableFileNames[i], input.Key,
                                                [&](std::string_view piece) {
                                                  text.Scan.Add(piece);
                                                  return true;
                                                });
    text.Opened = outcome.Opened;
    if (!text.Opened) continue;
    ++opened;
    if (!text.Scan.IsText()) ++binary;
  }

  // The decisive diagnosis: a key that deciphers none of the files.
  if (opened > 0 && binary == opened) {
    report.KeyFailed = true;
    report.Findings.push_back(LintFinding{
        LintSeverity::kError, "wrong-key", "", 0, 0,
        "none of the " + Decimal(opened) + " table files that opened deciphers to text with " + input.KeyOrigin +
            ": wrong key or not a table file. Nothing else was checked; with the right key, run the check "
            "again"});
    return report;
  }

  Findings findings;
  std::vector<std::string> fileOrder(kTableFileNames.begin(), kTableFileNames.end());
  for (std::size_t i = 0; i < kTableFileNames.size(); ++i) {
    const std::string file = kTableFileNames[i];
    const TableText& text = texts[i];
    const TableLoadReport* loaded =
        input.Load != nullptr && i < input.Load->Tables.size() ? &input.Load->Tables[i] : nullptr;
    if (!text.Opened) {
      findings.Add(LintFinding{LintSeverity::kError, "not-opened", file, 0, 0,
                               "the file " + input.DataFolder + file + " cannot be opened"});
      continue;
    }
    const TextScan& scan = text.Scan;
    if (!scan.IsText()) {
      findings.Add(LintFinding{LintSeverity::kError, "not-text", file, scan.FirstBinaryRow(), 0,
                               "the file does not decipher to text with " + input.KeyOrigin + " (byte " +
                                   ByteHex(scan.FirstBinaryByte()) + " at offset " +
                                   Decimal(scan.FirstBinaryOffset()) +
                                   "): wrong key or not a table file; its rows were not checked"});
      continue;
    }
    if (scan.ByteOrderMark()) {
      if (HasHeader(i)) {
        findings.Add(LintFinding{LintSeverity::kWarning, "byte-order-mark", file, 1, 1,
                                 "the text starts with a byte-order mark (EF BB BF); it is skipped with the header "
                                 "line here, but remove it"});
      } else {
        findings.Add(LintFinding{LintSeverity::kError, "byte-order-mark", file, 1, 1,
                                 "the text starts with a byte-order mark (EF BB BF), which becomes part of the "
                                 "first field of row 1 and changes its value; save the file without it"});
      }
    }
    const int64_t crRows = HasHeader(i) ? scan.CarriageReturnRowsAfterFirst() : scan.CarriageReturnRows();
    const int64_t firstCr = HasHeader(i) ? scan.FirstCarriageReturnRowAfterFirst() : scan.FirstCarriageReturnRow();
    if (crRows > 0) {
      findings.Add(LintFinding{
          LintSeverity::kError, "carriage-return", file, firstCr, crRows,
          Rows(crRows) + " end with a carriage return before the line feed (first at row " + Decimal(firstCr) +
              "); the carriage return becomes part of each row's last field and changes its value. Save "
              "the file with line-feed line ends, or encipher it with --normalise"});
    }
    if (loaded != nullptr) AddEnding(*loaded, scan, findings);
  }

  // Names and keys, over the rows of the tables that are text.
  auto readable = [&](std::size_t slot) { return texts[slot].Opened && texts[slot].Scan.IsText(); };
  auto path = [&](std::size_t slot) { return input.DataFolder + kTableFileNames[slot]; };

  std::set<std::string, std::less<>> listNames;
  if (readable(kLists)) {
    std::map<std::pair<std::string, std::string>, std::pair<int64_t, std::string>> items;
    ForEachRow(path(kLists), input.Key, false, [&](int64_t row, std::span<const std::string> f) {
      if (f.size() != 3) return;
      listNames.insert(f[0]);
      auto [at, fresh] = items.try_emplace({f[0], f[1]}, row, f[2]);
      if (fresh) return;
      std::string change = at->second.second == f[2] ? "with the same value " + Quoted(f[2])
                                                      : "and its value " + Quoted(f[2]) + " replaces " +
                                                            Quoted(at->second.second);
      findings.Add(LintFinding{LintSeverity::kWarning, "duplicate-key", kTableFileNames[kLists], row, 1,
                               "list " + Quoted(f[0]) + " item " + Quoted(f[1]) + " appears again (first at row " +
                                   Decimal(at->second.first) + ") " + change});
      at->second = {row, f[2]};
    });
  }

  std::set<std::string, std::less<>> ruleNames;
  if (readable(kRuleDefs)) {
    ForEachRow(path(kRuleDefs), input.Key, false, [&](int64_t row, std::span<const std::string> f) {
      if (f.size() != 7 || f[0].empty()) return;
      ruleNames.insert(f[0]);
      const std::string& list = f[6];
      if (readable(kLists) && !list.empty() && list != "Default" && listNames.count(list) == 0) {
        findings.Add(LintFinding{LintSeverity::kError, "missing-list", kTableFileNames[kRuleDefs], row, 1,
                                 "rule " + Quoted(f[0]) + " names the list " + Quoted(list) +
                                     ", which Lists.csv.enc does not hold"});
      }
    });
  }

  if (readable(kRuleDefs)) {
    auto checkRule = [&](std::size_t slot, int64_t row, const std::string& rule, const std::string& what) {
      if (ruleNames.count(rule) != 0) return;
      findings.Add(LintFinding{LintSeverity::kError, "missing-rule", kTableFileNames[slot], row, 1,
                               what + " names the rule " + Quoted(rule) + ", which RuleDefs.csv.enc does not define"});
    };
    if (readable(kTriggers)) {
      ForEachRow(path(kTriggers), input.Key, true, [&](int64_t row, std::span<const std::string> f) {
        if (f.size() < 8 || f[4].empty()) return;
        const std::string trigger = "the trigger " + Quoted(f[0]) + " / " + Quoted(f[1]) + " / " + Quoted(f[2]);
        checkRule(kTriggers, row, f[3], trigger);
        checkRule(kTriggers, row, f[6], trigger + " (as its gate)");
      });
    }
    if (readable(kCombination)) {
      ForEachRow(path(kCombination), input.Key, true, [&](int64_t row, std::span<const std::string> f) {
        if (f.size() != 3 || f[0].empty()) return;
        checkRule(kCombination, row, f[1], "the combination " + Quoted(f[0]));
      });
    }
  }

  if (readable(kCode)) {
    std::map<std::string, std::pair<int64_t, std::string>, std::less<>> hrgs;
    ForEachRow(path(kCode), input.Key, false, [&](int64_t row, std::span<const std::string> f) {
      if (f.size() != 4 || f[0] != "HRG6" || f[2].rfind("UZ", 0) == 0) return;
      auto [at, fresh] = hrgs.try_emplace(f[2], row, f[3]);
      if (fresh) return;
      std::string change = at->second.second == f[3] ? "with the same text"
                                                      : "and its text " + Quoted(f[3]) + " replaces " +
                                                            Quoted(at->second.second);
      findings.Add(LintFinding{LintSeverity::kWarning, "duplicate-key", kTableFileNames[kCode], row, 1,
                               "HRG " + Quoted(f[2]) + " appears again (first at row " + Decimal(at->second.first) +
                                   ") " + change});
      at->second = {row, f[3]};
    });
  }

  report.Findings = findings.Take(fileOrder);
  // Within a file: by row, a finding about the whole file first.
  for (auto begin = report.Findings.begin(); begin != report.Findings.end();) {
    auto end = begin;
    while (end != report.Findings.end() && end->FileName == begin->FileName) ++end;
    std::stable_sort(begin, end, [](const LintFinding& a, const LintFinding& b) {
      if (a.Code == "more" || b.Code == "more") return b.Code == "more" && a.Code != "more";
      return a.Row < b.Row;
    });
    begin = end;
  }
  return report;
}

}  // namespace vn
