// `varnel group` on extracts: an extract with its own headers and a column
// map goes to the four flat tables, in two dialects and gzip, and gives the
// HRGs of the same records sent as JSON lines; diagnostics and exit statuses.
//
// The records are those of examples/apc.jsonl lines 1, 12, 17 and 8 (spells
// APC001, APC012, APC017 and APC008); the tables below are their expected
// replies in examples/apc.expected.jsonl laid out by the table rules:
// lists joined with ';', an "HRG*n" entry split into HRG and Days, empty
// cells for members a reply does not hold.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/version.h"
#include "refdata/fingerprint.h"
#include "tests/testsupport.h"
#include "tests/varnelrun.h"

namespace vn {
namespace {

using test::Slurp;
using test::Varnel;

constexpr const char* kHeader =
    "SPELL_NO,EPI_NO,PROVIDER,STARTAGE,SEX,PATCLASS,ADMSRC,ADMMETH,DISDEST,DISMETH,EPIDUR,MAINSPEF,TRETSPEF,"
    "NEOCARE,DIAG_01,DIAG_02,OPER_01,OPER_02,SPC_DAYS,WARD,NOTES";

// The rows in the comma dialect: quoted cells, a quote inside one, a cell
// over two lines, spaces around values.
const std::vector<std::string> kCommaRows = {
    "APC001,01,RX1, 72 ,2,1,19,21,19,1,6,300,300,8,\"J181\",E119,,,,\"W7, east\",",
    "APC012,01,RX1,76,2,1,19,21,19,1,9,300,315,8,A419,,U051,Z941,5,B2,\"two\r\nlines\"",
    "APC017,01,RX1,81,2,1,19,21,19,1,2,110,110,8,S720,,,,,B2,",
    "APC017,02,RX1,81,2,1,19,21,54,1,6,320,320,8,I214,S720,K634,,,B2,",
    "APC008,01,RX1,35,1,1,19,21,19,1,2,100,100,8,T300,,,,,\"Say \"\"hi\"\"\",",
};

std::string CommaExtract() {
  std::string text = "\xEF\xBB\xBF" + std::string(kHeader) + "\r\n";
  for (const std::string& row : kCommaRows) text += row + "\r\n";
  return text;
}

std::string SemicolonExtract() {
  std::string header = kHeader;
  for (char& c : header) c = c == ',' ? ';' : c;
  return header + "\n" +
         "APC001;01;RX1;72;2;1;19;21;19;1;6;300;300;8;J181;E119;;;;W7, east;\n"
         "APC012;01;RX1;76;2;1;19;21;19;1;9;300;315;8;A419;;U051;Z941;5;B2;\"two\nlines\"\n"
         "APC017;01;RX1;81;2;1;19;21;19;1;2;110;110;8;S720;;;;;B2;\n"
         "APC017;02;RX1;81;2;1;19;21;54;1;6;320;320;8;I214;S720;K634;;;B2;\n"
         "APC008;01;RX1;35;1;1;19;21;19;1;2;100;100;8;T300;;;;;\"Say \"\"hi\"\"\";\n";
}

// The map has a header row of its own, which names no column of the extract.
constexpr const char* kColumnMap =
    "extract,field\n"
    "SPELL_NO,Spell.Id\nEPI_NO,Id\nPROVIDER,PROCODET\nSTARTAGE,Age\nPATCLASS,CLASSPAT\nADMSRC,ADMISORC\n"
    "ADMMETH,ADMIMETH\nEPIDUR,EpiDur\nDIAG_01,Diagnosis\nDIAG_02,Diagnosis\nOPER_01,Procedure\n"
    "OPER_02,Procedure\nSPC_DAYS,SPCDAYS\n";

constexpr const char* kSpells =
    "Spell.Id,Success,HRG,GroupingMethodFlag,DGVP,PDiag,SDiag,EpiCount,EpiDur,CRITICALCAREDAYS,PBC,UnbundledHRG,"
    "SpellSSC,BP,ErrorCount\r\n"
    "APC001,true,DR41A,D,,J181,E119,1,6,0,PBC04A1,,,,0\r\n"
    "APC012,true,WJ06B,D,,A419,,1,4,0,PBC03B1,RD20A;SD01A*5,,,0\r\n"
    "APC017,true,HT21B,M,K634,S720,,2,8,0,PBC07A1,EY50Z,,,0\r\n"
    "APC008,false,UZ01Z,U,,T300,,1,2,0,PBC02U1,,,,0\r\n";

// records.csv without the kept column, and the kept WARD cells.
const std::vector<std::string> kRecordRows = {
    "Spell.Id,Id,Success,HRG,GroupingMethodFlag,DGVP,PBC,EpiDur,SpellReportFlag,UnbundledHRG,SSC,ErrorCount",
    "APC001,01,true,DR41A,D,,PBC04A1,6,1,,,0",
    "APC012,01,true,WJ06B,D,,PBC03B1,4,1,RD20A;SD01A*5,,0",
    "APC017,01,true,HT21B,M,,PBC07A1,2,1,,,0",
    "APC017,02,true,EY43A,P,K634,PBC05A1,6,0,EY50Z,,0",
    "APC008,01,false,UZ01Z,U,,PBC02U1,2,1,,,1",
};
const std::vector<std::string> kWardCells = {"WARD", "\"W7, east\"", "B2", "B2", "B2", "\"Say \"\"hi\"\"\""};

std::string Records(bool withWard) {
  std::string text;
  for (std::size_t i = 0; i < kRecordRows.size(); ++i) {
    text += kRecordRows[i] + (withWard ? "," + kWardCells[i] : std::string()) + "\r\n";
  }
  return text;
}

constexpr const char* kUnbundled =
    "Spell.Id,Id,Position,HRG,Days\r\n"
    "APC012,,1,RD20A,\r\n"
    "APC012,,2,SD01A,5\r\n"
    "APC012,01,1,RD20A,\r\n"
    "APC012,01,2,SD01A,5\r\n"
    "APC017,,1,EY50Z,\r\n"
    "APC017,02,1,EY50Z,\r\n";

constexpr const char* kErrors =
    "Spell.Id,Id,Field,Message,Value,Index,Section\r\n"
    "APC008,01,Diagnosis,UZ15 - Burns primary diagnosis code of unspecified body region or with no subsequent "
    "total body surface area(TBSA) code,,,\r\n";

struct Tables {
  std::string spells, records, unbundled, errors;
};

Tables ReadTables(const std::string& folder) {
  return Tables{Slurp(folder + "/spells.csv"), Slurp(folder + "/records.csv"), Slurp(folder + "/unbundled.csv"),
                Slurp(folder + "/errors.csv")};
}

void ExpectTheFourTables(const Tables& tables, bool withWard) {
  EXPECT_EQ(tables.spells, kSpells);
  EXPECT_EQ(tables.records, Records(withWard));
  EXPECT_EQ(tables.unbundled, kUnbundled);
  EXPECT_EQ(tables.errors, kErrors);
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

void WriteGzip(const std::string& path, const std::string& text) {
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  ASSERT_EQ(gzclose(file), Z_OK);
}

TEST(VarnelBatchTest, AnExtractWithItsOwnHeadersGoesToTheFourTables) {
  const std::string map = test::WriteScratch("map.csv", kColumnMap);
  const std::string summary = test::ScratchPath("summary.json");
  struct Dialect {
    const char* name;
    std::string file;
    std::string extraArguments;
  };
  const std::string gzipped = test::ScratchPath("extract_gz.csv.gz");
  WriteGzip(gzipped, CommaExtract());
  const std::vector<Dialect> dialects = {
      {"comma, quotes, CRLF, byte-order mark", test::WriteScratch("extract_comma.csv", CommaExtract()), ""},
      {"semicolon, on three threads", test::WriteScratch("extract_semicolon.csv", SemicolonExtract()), "-j 3"},
      {"gzip", gzipped, ""},
      {"from standard input, format named", "-", "--input=csv --delimiter=, <" + Quoted(gzipped)},
  };
  for (const Dialect& dialect : dialects) {
    SCOPED_TRACE(dialect.name);
    const std::string out = test::ScratchPath("tables");
    std::string file = dialect.file == "-" ? "-" : Quoted(dialect.file);
    auto run = Varnel("group " + test::SampleDataArgument() + " --mode APC --columns " + Quoted(map) +
                      " --keep WARD -o " + Quoted(out) + " --summary=" + Quoted(summary) + " " +
                      dialect.extraArguments + " " + file);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.empty());
    ExpectTheFourTables(ReadTables(out), /*withWard=*/true);
    // NOTES sets no field and is not kept: named once.
    EXPECT_NE(run.err.find("warning: columns that set no field of the mode, ignored: NOTES\n"), std::string::npos)
        << run.err;
    // Seven lines: the header, five rows, one of them over two lines. The
    // HRGs and flags are the spells' (admitted care), ties in name order.
    std::string json = Slurp(summary);
    for (const char* part :
         {R"("LinesRead":7,"Spells":4,"Records":5,"RecordsUZ01Z":1,"UnreadableLines":0,"FirstUnreadableLines":[],)",
          R"("HRG":[{"HRG":"DR41A","Count":1},{"HRG":"HT21B","Count":1},{"HRG":"UZ01Z","Count":1},)"
          R"({"HRG":"WJ06B","Count":1}],)",
          R"("GroupingMethodFlag":[{"Flag":"D","Count":2},{"Flag":"M","Count":1},{"Flag":"U","Count":1}],)",
          R"("Errors":[{"Field":"Diagnosis","Message":"UZ15 - Burns primary)",
          R"("Warnings":[{"Kind":"unused columns","Count":1}],)"}) {
      EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    }
    EXPECT_NE(run.err.find("7 lines read; 4 spells and 5 records grouped; 1 records UZ01Z; 0 unreadable lines"),
              std::string::npos)
        << run.err;
    // What grouped: the version, and the data set as `varnel tables check` fingerprints it.
    std::string key;
    std::getline(std::ifstream(test::SampleDataDir() + "TableFileKey.txt"), key);
    const std::string fingerprint = vn::FingerprintDataSet(test::SampleDataDir(), key).Hex();
    ASSERT_EQ(fingerprint.size(), 64u);
    EXPECT_NE(json.find(R"("Version":")" + std::string(vn::kPluginVersion) + "\""), std::string::npos) << json;
    EXPECT_NE(json.find(R"("DataFingerprint":")" + fingerprint + "\""), std::string::npos) << json;
    EXPECT_NE(run.err.find("  data fingerprint " + fingerprint + "\n"), std::string::npos) << run.err;
  }
}

TEST(VarnelBatchTest, TheSameRecordsAsJsonLinesGiveTheSameTables) {
  // Lines 1, 12, 17 and 8 of the examples: the extract's spells as requests.
  std::ifstream examples(test::SourceDir() + "examples/apc.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(examples, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 17u);
  std::string requests = lines[0] + "\n" + lines[11] + "\n" + lines[16] + "\n" + lines[7] + "\n";
  const std::string input = test::WriteScratch("same.jsonl", requests);
  const std::string out = test::ScratchPath("tables_jsonl");
  // The tables' mode comes from the first request.
  auto run = Varnel("group " + test::SampleDataArgument() + " --out " + Quoted(out) + " " + Quoted(input));
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectTheFourTables(ReadTables(out), /*withWard=*/false);
}

TEST(VarnelBatchTest, TheExampleExtractGoesToTheTablesWithOneCommand) {
  // examples/extract: 50 spells SP0001..SP0050 over 88 rows, every header
  // mapped or kept.
  const std::string folder = test::SourceDir() + "examples/extract/";
  const std::string out = test::ScratchPath("example_tables");
  auto run = Varnel("group " + test::SampleDataArgument() + " --mode APC --columns " + Quoted(folder + "columns.csv") +
                    " --keep WARD --out " + Quoted(out) + " " + Quoted(folder + "apc-extract.csv"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  Tables tables = ReadTables(out);
  auto rows = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  EXPECT_EQ(rows(tables.spells), 1 + 50);
  EXPECT_EQ(rows(tables.records), 1 + 88);
  EXPECT_EQ(tables.spells.find("\r\nSP0001,"), tables.spells.find("\r\n"));  // the first spell first
  EXPECT_NE(tables.spells.find("\r\nSP0050,"), std::string::npos);
}

TEST(VarnelBatchTest, DiagnosticsAndExitStatuses) {
  const std::string episode = R"("Id":"01","PROCODET":"RX1","SEX":"1")";
  auto request = [&](const std::string& members) {
    return R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{)" + episode + "," + members + "}]}}\n";
  };
  std::string manyNumbers;
  for (int i = 0; i < 12; ++i) manyNumbers += request(R"("Age":)" + std::to_string(60 + i));
  struct Case {
    const char* name;
    std::string file;  // the extension chooses the format
    std::string content;
    std::string arguments;
    int status;
    std::vector<std::string> err{};  // parts of standard error
    std::string notInErr{};
    std::string out{};               // standard output, when it matters
  };
  const std::vector<Case> cases = {
      {"a number member", "n.jsonl", request(R"("Age":72)"), "", 0,
       {R"(warning: line 1: "Age" is a number (72), which the plug-in ignores: write it as a text, "72")"}},
      {"a number member, strict", "n.jsonl", request(R"("Age":72)"), "--strict", 3,
       {R"(error: line 1: "Age" is a number (72))", "1 unreadable lines (1)"}, "", "{}\n"},
      {"null and an object", "o.jsonl", request(R"("Age":null,"SEX":{"v":"1"})"), "", 0,
       {R"(line 1: "Age" is null, which the plug-in ignores: write it as a text, or leave it out)",
        R"(line 1: "SEX" is an object, which the plug-in ignores)"}},
      {"a list field given as a text", "t.jsonl", request(R"("Diagnosis":"J181")"), "", 0,
       {R"(line 1: "Diagnosis" is a text, which the plug-in ignores for a list field: write it as a list )"
        R"(of texts, ["J181"])"}},
      {"a list field given as a text, its name and value escaped", "e.jsonl",
       request(R"("Diagn\u006fsis":"J\u0031\u00381")"), "", 0,
       {R"(line 1: "Diagnosis" is a text, which the plug-in ignores for a list field: write it as a list )"
        R"(of texts, ["J181"])"}},
      {"a number inside a list", "l.jsonl", request(R"("Procedure":["K634",7])"), "", 0,
       {R"(line 1: "Procedure" holds a number (7), which the plug-in skips: write every element as a text)"}},
      {"a list for a single field", "s.jsonl", request(R"("Age":["72"])"), "", 0,
       {R"(line 1: "Age" is a list, which the plug-in ignores for a single field: write it as a text)"}},
      {"only strings: no warning, no progress off a terminal", "ok.jsonl",
       request(R"("Age":"72","Diagnosis":["J181"])"), "", 0, {}, "warning"},
      {"progress forced", "p.jsonl", request(R"("Age":"72")"), "--progress", 0, {"1 records, ", " elapsed"}},
      {"progress forced on and off", "p.jsonl", request(R"("Age":"72")"), "--progress --no-progress", 2,
       {"--progress excludes --no-progress"}},
      {"an unreadable line keeps its place", "u.jsonl", request(R"("Age":"72")") + "{not json\n\n" +
       request(R"("Age":"72")"), "", 3,
       {"warning: line 2: not a request the plug-in can read; answered {}", "1 unreadable lines (2)"}},
      {"ten lines of a kind, then a count", "m.jsonl", manyNumbers, "", 0,
       {"line 10: \"Age\"", "2 more lines with a member not a text warning"}, "line 11:"},
      {"a NaN cell", "nan.csv", "Spell.Id,Id,Age,Diagnosis_1\nS1,01,40,NaN\n", "--mode APC", 0,
       {R"(warning: line 2: "Diagnosis" holds "NaN", which stands for a missing value)"}},
      {"a NaN cell, strict", "nan.csv", "Spell.Id,Id,Age,Diagnosis_1\nS1,01,40,NaN\n", "--mode APC --strict", 3,
       {R"(error: line 2: "Diagnosis" holds "NaN")"}, "", "{}\n"},
      {"a row that does not fit the header", "r.csv", "Id,Age\n01,40,x\n", "--mode APC", 3,
       {"warning: line 2: 3 cells where the header has 2", "1 unreadable lines (2)"}},
      {"no such mode", "x.csv", "Id,Age\n01,40\n", "--mode RENAL", 1,
       {"no grouping method 'RENAL' in the schema (it has APC NAC EM ACC NCC PCC NRD)"}},
      {"a kept column missing", "k.csv", "Id,Age\n01,40\n", "--mode APC --keep Ward -o '" +
       test::ScratchPath("k_out") + "'", 1, {"the extract has no column 'Ward' to keep"}},
      {"a gzip file cut short", "cut.jsonl.gz", "", "", 1, {"read error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = test::ScratchPath(c.file);
    if (c.file == "cut.jsonl.gz") {
      WriteGzip(path, manyNumbers);
      std::string whole = Slurp(path);
      std::ofstream(path, std::ios::binary) << whole.substr(0, whole.size() / 2);
    } else {
      std::ofstream(path, std::ios::binary) << c.content;
    }
    auto run = Varnel("group " + test::SampleDataArgument() + " " + c.arguments + " " + Quoted(path));
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& part : c.err) {
      EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
    }
    if (!c.notInErr.empty()) {
      EXPECT_EQ(run.err.find(c.notInErr), std::string::npos) << run.err;
    }
    if (!c.out.empty()) {
      EXPECT_EQ(run.out, c.out);
    }
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace vn
