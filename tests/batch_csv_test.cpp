// The extract reader and the request builder: RFC 4180 edge cases, the
// separator chosen from the header, the column rules, and spells made of
// consecutive rows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/batch/csv.h"
#include "tools/batch/extract.h"

namespace vn::batch {
namespace {

struct ReadRows {
  std::vector<std::vector<std::string>> cells;
  std::vector<uint64_t> lines;
  bool unterminated = false;
  uint64_t linesTaken = 0;
};

ReadRows ReadAll(const std::string& text, char delimiter) {
  BufferSource source(text);
  CsvReader reader(source, delimiter);
  ReadRows rows;
  CsvRow row;
  while (reader.Next(&row)) {
    rows.cells.push_back(row.Cells);
    rows.lines.push_back(row.Line);
    rows.unterminated = rows.unterminated || row.Unterminated;
  }
  rows.linesTaken = reader.lines();
  return rows;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(CsvReaderTest, ReadsTheEdgeCasesOfRfc4180) {
  struct Case {
    const char* name;
    std::string text;
    Rows rows;
    std::vector<uint64_t> lines;
    uint64_t linesTaken;
  };
  const std::vector<Case> cases = {
      {"quotes across line ends, doubled quotes",
       "a,b\n\"one\ntwo\",\"say \"\"hi\"\"\"\nx,y\n",
       {{"a", "b"}, {"one\ntwo", "say \"hi\""}, {"x", "y"}},
       {1, 2, 4},
       4},
      {"a CRLF inside quotes is kept, the one ending the row is not",
       "a\r\n\"p\r\nq\"\r\n",
       {{"a"}, {"p\r\nq"}},
       {1, 2},
       3},
      {"empty last column, and a row of empty cells",
       "a,b,\n,,\n",
       {{"a", "b", ""}, {"", "", ""}},
       {1, 2},
       2},
      {"header only, without a final line end", "Spell.Id,Id", {{"Spell.Id", "Id"}}, {1}, 1},
      {"a byte-order mark is no part of the first header", "\xEF\xBB\xBFId,Age\r\n1,2\r\n", {{"Id", "Age"}, {"1", "2"}}, {1, 2}, 2},
      {"blank lines are no rows but keep the numbering", "a\n\n\r\nb\n", {{"a"}, {"b"}}, {1, 4}, 4},
      {"spaces before a quote open it; text after the close is kept",
       "  \"x,1\" ,y\n",
       {{"x,1 ", "y"}},
       {1},
       1},
      {"a quote inside an unquoted cell is a character", "ab\"c,d\n", {{"ab\"c", "d"}}, {1}, 1},
      {"empty input", "", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadRows rows = ReadAll(c.text, ',');
    EXPECT_EQ(rows.cells, c.rows);
    EXPECT_EQ(rows.lines, c.lines);
    EXPECT_EQ(rows.linesTaken, c.linesTaken);
    EXPECT_FALSE(rows.unterminated);
  }
}

TEST(CsvReaderTest, AQuoteLeftOpenMarksTheLastRow) {
  ReadRows rows = ReadAll("a,b\n1,\"2\n3\n", ',');
  ASSERT_EQ(rows.cells.size(), 2u);
  EXPECT_EQ(rows.cells[1], (std::vector<std::string>{"1", "2\n3\n"}));
  EXPECT_TRUE(rows.unterminated);
}

TEST(CsvReaderTest, RowsFoundUnsplitSplitAsTheyWouldHave) {
  // Rows found whole (for grouping) and split later must give what splitting
  // at once gives: quotes across line ends, doubled quotes, a quote inside
  // an unquoted cell, spaces before a quote, CRLF, blank lines, a last row
  // without its line end.
  const std::string text =
      "Id,Key,Note\r\n"
      "1, \"k,1\" ,\"a\r\nb\"\r\n"
      "\r\n"
      "2,\"say \"\"x\"\"\",c\"d\n"
      " , ,\n"
      "3,k3,\"\"";
  ReadRows split = ReadAll(text, ',');
  BufferSource source(text);
  CsvReader reader(source, ',');
  RawCsvRow raw;
  std::vector<std::string> keys;
  std::vector<bool> blanks;
  Rows resplit;
  std::vector<uint64_t> lines;
  while (reader.NextRaw(&raw, 1)) {
    keys.push_back(raw.Key);
    blanks.push_back(raw.Blank);
    lines.push_back(raw.Line);
    Rows rows = ReadAll(raw.Text, ',').cells;
    ASSERT_EQ(rows.size(), 1u) << raw.Text;
    resplit.push_back(rows[0]);
  }
  EXPECT_EQ(resplit, split.cells);
  EXPECT_EQ(lines, split.lines);
  EXPECT_EQ(keys, (std::vector<std::string>{"Key", "k,1 ", "say \"x\"", " ", "k3"}));
  EXPECT_EQ(blanks, (std::vector<bool>{false, false, false, true, false}));
  EXPECT_EQ(reader.lines(), split.linesTaken);
}

TEST(CsvReaderTest, ChoosesTheSeparatorFromTheHeader) {
  struct Case {
    std::string header;
    char expected;
  };
  const std::vector<Case> cases = {
      {"Spell.Id,Id,Age", ','},
      {"Spell.Id;Id;Age", ';'},
      {"Spell.Id|Id|Age", '|'},
      {"Spell.Id\tId\tAge", '\t'},
      {"\"a;b;c\",d,e", ','},  // separators inside quotes do not count
      {"a;b,c", ','},          // a tie goes to the earlier in , ; | tab
      {"Id", ','},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(DetectDelimiter(c.header), c.expected);
  }
  // Detected before the first row is handed out, past a byte-order mark,
  // and used for every row.
  ReadRows rows = ReadAll("\xEF\xBB\xBFId;Note\n1;a,b\n", 0);
  EXPECT_EQ(rows.cells, (Rows{{"Id", "Note"}, {"1", "a,b"}}));
}

TEST(CsvWriterTest, QuotesOnlyWhatNeedsIt) {
  std::string out;
  std::vector<std::string> cells = {"plain", "a,b", "say \"x\"", "two\nlines", " padded", "", "K43.0"};
  AppendCsvRow(cells, &out);
  EXPECT_EQ(out, "plain,\"a,b\",\"say \"\"x\"\"\",\"two\nlines\",\" padded\",,K43.0\r\n");
  // What is written reads back cell for cell.
  EXPECT_EQ(ReadAll(out, ',').cells, Rows{cells});
}

// A mode with the shapes the column rules care about.
ModeSchema TestMode() {
  ModeSchema mode;
  mode.Name = "APC";
  mode.InputSpell = {{"Id", FieldType::kString}};
  mode.InputRecord = {{"Id", FieldType::kString},
                      {"Age", FieldType::kString},
                      {"Diagnosis", FieldType::kStringArray},
                      {"Procedure", FieldType::kStringArray}};
  return mode;
}

struct Built {
  std::vector<ExtractSpell> spells;
  std::vector<InputWarning> warnings;
  std::vector<std::string> unused;
};

Built BuildAll(const std::string& text, std::vector<ColumnMapEntry> map = {}, std::vector<std::string> keep = {},
               bool strict = false) {
  static const ModeSchema mode = TestMode();
  BufferSource source(text);
  CsvReader reader(source, 0);
  CsvRow row;
  Built built;
  EXPECT_TRUE(reader.Next(&row));
  ExtractLayout layout;
  std::string error;
  EXPECT_TRUE(layout.Build(row.Cells, ExtractOptions{.Mode = &mode, .ColumnMap = map, .Keep = keep}, &error))
      << error;
  built.unused = layout.unusedColumns();
  RequestBuilder builder(layout);
  ExtractSpell spell;
  auto take = [&] {
    BuildRequest(layout, strict, &spell, &built.warnings);
    built.spells.push_back(spell);
  };
  RawCsvRow raw;
  while (reader.NextRaw(&raw, builder.keyColumn())) {
    if (builder.Add(raw, &spell)) take();
  }
  if (builder.Finish(&spell)) take();
  return built;
}

TEST(RequestBuilderTest, ListColumnsFollowTheirNumberThenTheMap) {
  // Diagnosis columns under every naming, out of order; two headers the map
  // names Diagnosis; an empty cell dropped; surrounding spaces trimmed.
  Built built = BuildAll(
      "Id,Diagnosis_10,Diagnosis_2,Diagnosis,Diagnosis01,DX_B,DX_A,Procedure_03,OPER,Notes,Age\n"
      "E1, d10 ,d2,d0,d1,mb,ma,,p0,free text,  44\n",
      {{"DX_A", "Diagnosis"}, {"DX_B", "Diagnosis"}, {"OPER", "Procedure"}});
  ASSERT_EQ(built.spells.size(), 1u);
  // n first (the bare name and mapped names count as 0), then map order
  // (mapped before unmapped), then column order.
  EXPECT_EQ(built.spells[0].Request,
            R"({"Group":"APC","Spell":{"Id":"E1","Episodes":[{"Id":"E1","Age":"44",)"
            R"("Diagnosis":["ma","mb","d0","d1","d2","d10"],"Procedure":["p0"]}]}})");
  EXPECT_EQ(built.unused, std::vector<std::string>{"Notes"});
}

TEST(RequestBuilderTest, ConsecutiveRowsWithOneSpellIdMakeOneSpell) {
  Built built = BuildAll(
      "Spell.Id,Id,Age,Diagnosis_1,Ward\n"
      "S1,01,70,A1,w1\n"
      "S1,02,70,,w2\n"
      "S2,01,5,\"B\"\"2\",w3\n"
      "S1,01,71,C3,w4\n",
      {}, {"Ward"});
  ASSERT_EQ(built.spells.size(), 3u);
  EXPECT_EQ(built.spells[0].Request,
            R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"01","Age":"70","Diagnosis":["A1"]},)"
            R"({"Id":"02","Age":"70","Diagnosis":[]}]}})");
  EXPECT_EQ(built.spells[0].Kept, (std::vector<std::vector<std::string>>{{"w1"}, {"w2"}}));
  EXPECT_EQ(built.spells[1].Request,
            R"({"Group":"APC","Spell":{"Id":"S2","Episodes":[{"Id":"01","Age":"5","Diagnosis":["B\"2"]}]}})");
  // The same Spell.Id again, after another spell, starts a spell of its own.
  EXPECT_EQ(built.spells[2].SpellId, "S1");
  EXPECT_EQ(built.spells[2].FirstLine, 5u);
  EXPECT_TRUE(built.unused.empty());  // a kept column is not unused
}

TEST(RequestBuilderTest, RowsThatDoNotFitTheHeaderAreLeftOutAndNamed) {
  Built built = BuildAll(
      "Spell.Id,Id,Age\n"
      "S1,01,70\n"
      "S1,02,70,extra\n"
      "S1,03\n"
      "S1,04,Null\n");
  ASSERT_EQ(built.spells.size(), 1u);
  EXPECT_EQ(built.spells[0].Records, 2u);  // 01 and 04
  EXPECT_FALSE(built.spells[0].Rejected);
  ASSERT_EQ(built.warnings.size(), 3u);
  EXPECT_EQ(built.warnings[0].Kind, WarningKind::kUnreadableLine);
  EXPECT_EQ(built.warnings[0].Line, 3u);
  EXPECT_EQ(DescribeWarning(built.warnings[0]), "4 cells where the header has 3");
  EXPECT_EQ(built.warnings[1].Line, 4u);
  EXPECT_EQ(built.warnings[2].Kind, WarningKind::kPlaceholder);
  EXPECT_EQ(built.warnings[2].Line, 5u);

  // Strict: the spell with a line warning is not to be grouped.
  Built strict = BuildAll("Spell.Id,Id,Age\nS1,01,NaN\nS2,01,70\n", {}, {}, true);
  ASSERT_EQ(strict.spells.size(), 2u);
  EXPECT_TRUE(strict.spells[0].Rejected);
  EXPECT_FALSE(strict.spells[1].Rejected);
}

TEST(RequestBuilderTest, ChecksCodeCellsForWhatTheReferenceDataWillNotMatch) {
  Built built = BuildAll("Id,Age,Diagnosis_1,Diagnosis_2,Diagnosis_3\nE1,none,K43.0,k430,K430\n");
  ASSERT_EQ(built.warnings.size(), 3u);
  EXPECT_EQ(DescribeWarning(built.warnings[0]),
            R"("Age" holds "none", which stands for a missing value: leave the cell empty; passed on as it stands)");
  EXPECT_EQ(DescribeWarning(built.warnings[1]),
            R"("Diagnosis" holds "K43.0": the reference data writes codes without a dot, "K430"; passed on as it stands)");
  EXPECT_EQ(DescribeWarning(built.warnings[2]),
            R"("Diagnosis" holds "k430": the reference data writes codes in capitals, "K430"; passed on as it stands)");
  // Codes are passed on as they stand.
  ASSERT_EQ(built.spells.size(), 1u);
  EXPECT_NE(built.spells[0].Request.find(R"("Age":"none","Diagnosis":["K43.0","k430","K430"])"), std::string::npos);
}

TEST(RequestBuilderTest, AKeptColumnMissingFromTheExtractIsAnError) {
  ModeSchema mode = TestMode();
  ExtractLayout layout;
  std::string error;
  std::vector<std::string> header = {"Id", "Age"};
  std::vector<std::string> keep = {"Ward"};
  EXPECT_FALSE(layout.Build(header, ExtractOptions{.Mode = &mode, .Keep = keep}, &error));
  EXPECT_EQ(error, "the extract has no column 'Ward' to keep");
}

}  // namespace
}  // namespace vn::batch
