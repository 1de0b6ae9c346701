// /batch: an extract grouped over HTTP gives the CSV route's tables, as a
// JSON document or a zip archive.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <rapidjson/document.h>

#include "tests/serve/serve_fixture.h"

namespace varnel::serve {
namespace {

using testing::RunningServer;

// Two spells of one record each: S1 is the record of the first APC example
// (so DR41A), S2 the same record with its second diagnosis left empty and
// its age in the column "AgeYears" that only a column map binds.
constexpr char kHeader[] =
    "Spell.Id,Id,PROCODET,{AGE},SEX,CLASSPAT,ADMISORC,ADMIMETH,DISDEST,DISMETH,EpiDur,MAINSPEF,TRETSPEF,NEOCARE,"
    "Diagnosis_1,Diagnosis_2\r\n";
constexpr char kRows[] =
    "S1,01,RX1,72,2,1,19,21,19,1,6,300,300,8,J181,E119\r\n"
    "S2,01,RX1,45,1,1,19,21,19,1,3,300,300,8,J181,\r\n";

std::string Extract(const std::string& ageColumn) {
  std::string header = kHeader;
  header.replace(header.find("{AGE}"), 5, ageColumn);
  return header + kRows;
}

const char* const kTableNames[] = {"spells.csv", "records.csv", "unbundled.csv", "errors.csv"};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ServeBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::SampleGrouper().State().Prepared);
    char folder[] = "/tmp/vn-serve-batch-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir_ = folder;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The tables `varnel group --mode APC --out` writes for the extract.
  std::map<std::string, std::string> CsvRouteTables(const std::string& extract) {
    const auto file = dir_ / "extract.csv";
    std::ofstream(file, std::ios::binary) << extract;
    const auto out = dir_ / "tables";
    const std::string command = std::string(VN_VARNEL_PATH) + " group -d " + VN_SAMPLE_DATA_DIR +
                                " --mode APC -o " + out.string() + " " + file.string() + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::map<std::string, std::string> tables;
    for (const char* name : kTableNames) tables[name] = ReadFile(out / name);
    return tables;
  }

  std::filesystem::path dir_;
};

std::map<std::string, std::string> JsonTables(const rapidjson::Document& doc) {
  std::map<std::string, std::string> tables;
  for (const auto& member : doc["Tables"].GetObject()) {
    tables[member.name.GetString()] = std::string(member.value.GetString(), member.value.GetStringLength());
  }
  return tables;
}

TEST_F(ServeBatchTest, TablesEqualTheCsvRoute) {
  const std::string extract = Extract("Age");
  const auto expected = CsvRouteTables(extract);
  ASSERT_NE(expected.at("spells.csv").find("\r\nS1,true,DR41A,"), std::string::npos) << expected.at("spells.csv");

  RunningServer server;
  httplib::Client client("127.0.0.1", server.Port());
  httplib::MultipartFormDataItems form = {{"extract", extract, "extract.csv", "text/csv"}};
  auto res = client.Post("/batch?mode=APC", form);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  rapidjson::Document doc;
  doc.Parse(res->body.c_str());
  ASSERT_TRUE(doc.IsObject()) << res->body;
  EXPECT_EQ(JsonTables(doc), expected);
  EXPECT_EQ(doc["Summary"]["Spells"].GetUint64(), 2u);
  EXPECT_EQ(doc["Summary"]["Records"].GetUint64(), 2u);

  // The same extract as the plain body, and with its age under another
  // header bound by a column map, gives the same tables.
  auto plain = client.Post("/batch?mode=APC", extract, "text/csv");
  ASSERT_TRUE(plain);
  rapidjson::Document plainDoc;
  plainDoc.Parse(plain->body.c_str());
  ASSERT_TRUE(plainDoc.IsObject()) << plain->body;
  EXPECT_EQ(JsonTables(plainDoc), expected);

  httplib::MultipartFormDataItems mapped = {{"extract", Extract("AgeYears"), "extract.csv", "text/csv"},
                                            {"columns", "AgeYears,Age\r\n", "columns.csv", "text/csv"}};
  auto renamed = client.Post("/batch?mode=APC", mapped);
  ASSERT_TRUE(renamed);
  rapidjson::Document renamedDoc;
  renamedDoc.Parse(renamed->body.c_str());
  ASSERT_TRUE(renamedDoc.IsObject()) << renamed->body;
  EXPECT_EQ(JsonTables(renamedDoc), expected);
}

TEST_F(ServeBatchTest, ZipHoldsTheTablesAndTheSummary) {
  const std::string extract = Extract("Age");
  const auto expected = CsvRouteTables(extract);
  RunningServer server;
  httplib::Client client("127.0.0.1", server.Port());
  auto res = client.Post("/batch?mode=APC", {{"Accept", "application/zip"}}, extract, "text/csv");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/zip");
  const auto zip = dir_ / "tables.zip";
  std::ofstream(zip, std::ios::binary) << res->body;
  // Read back by an independent reader, which also checks every CRC.
  const std::string reader =
      "import json, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(json.dumps([[n, z.read(n).decode()] for n in z.namelist()]))\n";
  std::ofstream(dir_ / "read.py") << reader;
  const std::string command = "/usr/bin/python3 " + (dir_ / "read.py").string() + " " + zip.string();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) listing.append(chunk, n);
  ASSERT_EQ(::pclose(pipe), 0) << listing;
  rapidjson::Document doc;
  doc.Parse(listing.c_str());
  ASSERT_TRUE(doc.IsArray()) << listing;
  ASSERT_EQ(doc.Size(), 5u);
  for (rapidjson::SizeType i = 0; i < 4; ++i) {
    EXPECT_STREQ(doc[i][0].GetString(), kTableNames[i]);
    EXPECT_EQ(std::string(doc[i][1].GetString()), expected.at(kTableNames[i])) << kTableNames[i];
  }
  EXPECT_STREQ(doc[4][0].GetString(), "summary.json");
  rapidjson::Document summary;
  summary.Parse(doc[4][1].GetString());
  ASSERT_TRUE(summary.IsObject());
  EXPECT_EQ(summary["Spells"].GetUint64(), 2u);
}

TEST_F(ServeBatchTest, RefusesWhatItCannotGroup) {
  RunningServer server;
  httplib::Client client("127.0.0.1", server.Port());
  const std::string extract = Extract("Age");
  const struct {
    std::string path;
    bool form;  // multipart, with only a "columns" part
    int status;
  } cases[] = {
      {"/batch", false, 400},              // no mode
      {"/batch?mode=", false, 400},
      {"/batch?mode=RENAL", false, 400},   // the renal mode is NRD
      {"/batch?mode=apc", false, 400},     // names are exact
      {"/batch?mode=APC", true, 400},      // no "extract" part
  };
  for (const auto& c : cases) {
    httplib::Result res = c.form
        ? client.Post(c.path.c_str(), httplib::MultipartFormDataItems{{"columns", "A,Age\r\n", "c.csv", "text/csv"}})
        : client.Post(c.path.c_str(), extract, "text/csv");
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    rapidjson::Document doc;
    doc.Parse(res->body.c_str());
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("error")) << res->body;
  }
}

}  // namespace
}  // namespace varnel::serve
