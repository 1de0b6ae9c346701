// Preparation on hostile data folders: tables cut short, empty or garbage
// validation lists, a wall of delimiters, a wrong key, a name that is not
// defined. Each fails the load, names the table that failed, and leaves
// the earlier good preparation answering exactly as before.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "plugin/prepareddata.h"
#include "plugin/processor.h"
#include "refdata/referencedata.h"
#include "refdata/tablefilewriter.h"
#include "tests/testsupport.h"

namespace vn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "Hostile data 15";  // 15 characters

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> Replies(Processor& processor, const std::vector<std::string>& requests) {
  std::vector<std::string> replies;
  std::vector<char> buffer(1 << 16);
  for (const std::string& request : requests) {
    const unsigned int size = static_cast<unsigned int>(buffer.size());
    const unsigned int result = processor.Process(nullptr, request.c_str(), buffer.data(), size);
    replies.emplace_back(buffer.data(), result < size ? result - 1 : size - 1);
  }
  return replies;
}

// A block boundary near the middle of `text` that falls inside a row of
// two or more fields (the cut leaves a row without its line feed).
std::uintmax_t CutInsideARow(const std::string& text) {
  for (std::size_t cut = text.size() / 2 / 8 * 8; cut < text.size(); cut += 8) {
    const std::size_t rowStart = text.rfind('\n', cut - 1) + 1;
    const std::string fragment = text.substr(rowStart, cut - rowStart);
    if (fragment.find(',') != std::string::npos && fragment.find('"') == std::string::npos) return cut;
  }
  ADD_FAILURE() << "no block boundary inside a row";
  return 0;
}

class HostileDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VN_TABLE_FILE_KEY");
    dir_ = fs::temp_directory_path() / ("vn_hostile_" + std::to_string(::getpid()));
    for (const char* table : test::kTableNames) {
      plain_[table] = test::ReadWholeFile(std::string(VN_BINARY_DIR) + "data/plain/" + table + ".csv");
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A fresh folder of the good tables under `name`, with its key file.
  std::string GoodFolder(const std::string& name) {
    const fs::path folder = dir_ / name;
    fs::create_directories(folder);
    for (const char* table : test::kTableNames) {
      EXPECT_TRUE(WriteTableFile((folder / (std::string(table) + ".csv.enc")).string(), kKey, plain_[table]));
    }
    WriteFile(folder / "TableFileKey.txt", std::string(kKey) + "\n");
    return folder.string() + "/";
  }

  fs::path dir_;
  std::map<std::string, std::string> plain_;
};

TEST_F(HostileDataTest, EveryHostileFolderFailsAndTheGoodPreparationKeepsServing) {
  const std::vector<std::string> requests = test::ExampleRequests();
  ASSERT_GT(requests.size(), 70u);
  auto processor = std::make_unique<Processor>();
  ASSERT_TRUE(processor->Prepare(GoodFolder("good").c_str()));
  const std::vector<std::string> before = Replies(*processor, requests);

  auto cutTo = [](const std::string& folder, const std::string& table, std::uintmax_t size) {
    fs::resize_file(folder + table + ".csv.enc", size);
  };
  auto halve = [](const std::string& folder, const std::string& table) {
    // Half the file, three bytes into a block.
    const std::uintmax_t size = fs::file_size(folder + table + ".csv.enc");
    fs::resize_file(folder + table + ".csv.enc", size / 2 / 8 * 8 + 3);
  };
  const struct {
    const char* name;
    std::function<void(const std::string&)> damage;
    const char* failedFile;
    TableEnd end;  // kNotRead: any end that is not clean (garbage)
  } cases[] = {
      {"trigger table cut in half", [&](const std::string& f) { halve(f, "TriggerAndRulesToHrg"); },
       "TriggerAndRulesToHrg.csv.enc", TableEnd::kPartialBlock},
      {"trigger table cut at a block edge inside a row",
       [&](const std::string& f) {
         cutTo(f, "TriggerAndRulesToHrg", CutInsideARow(plain_["TriggerAndRulesToHrg"]));
       },
       "TriggerAndRulesToHrg.csv.enc", TableEnd::kUnfinishedRow},
      {"all six tables cut in half",
       [&](const std::string& f) {
         for (const char* table : test::kTableNames) halve(f, table);
       },
       "ValidationLists.csv.enc", TableEnd::kPartialBlock},
      {"empty validation lists",
       [&](const std::string& f) { WriteTableFile(f + "ValidationLists.csv.enc", kKey, ""); },
       "ValidationLists.csv.enc", TableEnd::kNoRows},
      {"garbage validation lists",
       [&](const std::string& f) {
         std::string noise(4096, '\0');
         uint32_t state = 12345;
         for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
         WriteFile(f + "ValidationLists.csv.enc", noise);
       },
       "ValidationLists.csv.enc", TableEnd::kNotRead},
      {"a wall of commas for lists",
       [&](const std::string& f) {
         WriteTableFile(f + "Lists.csv.enc", kKey, std::string(1 << 20, ',') + "\n");
       },
       "Lists.csv.enc", TableEnd::kTooManyFields},
      {"a row of the wrong shape in the rules",
       [&](const std::string& f) {
         WriteTableFile(f + "RuleDefs.csv.enc", kKey, "TRUE,True,,,,\n" + plain_["RuleDefs"]);
       },
       "RuleDefs.csv.enc", TableEnd::kWrongShape},
      {"a combination naming no rule",
       [&](const std::string& f) {
         WriteTableFile(f + "Combination.csv.enc", kKey, plain_["Combination"] + "X999,NoSuchRule,X99Z\n");
       },
       "Combination.csv.enc", TableEnd::kMissingName},
      {"a wrong key", [&](const std::string& f) { WriteFile(f + "TableFileKey.txt", "Not the key 15c\n"); },
       "ValidationLists.csv.enc", TableEnd::kNotRead},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = GoodFolder("case" + std::to_string(++number));
    c.damage(folder);

    ReferenceData data;
    EXPECT_FALSE(data.Load(folder));
    const TableLoadReport* failed = data.Report().FirstFailedTable();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->FileName, c.failedFile) << failed->EndReason;
    if (c.end != TableEnd::kNotRead) {
      EXPECT_EQ(failed->End, c.end) << failed->EndReason;
    }
    EXPECT_FALSE(failed->EndedCleanly());

    EXPECT_FALSE(processor->Prepare(folder.c_str()));
    EXPECT_EQ(Replies(*processor, requests), before);

    // The failure, as data, names the table and never the key.
    const PreparationOutcome outcome = processor->LastOutcome();
    EXPECT_FALSE(outcome.Loaded());
    EXPECT_EQ(outcome.First, PreparationOutcome::Failure::kTable);
    EXPECT_EQ(outcome.Table, c.failedFile);
    EXPECT_EQ(outcome.Row, failed->EndRow);
    EXPECT_EQ(outcome.End, failed->End);
    EXPECT_NE(outcome.Reason.find(c.failedFile), std::string::npos) << outcome.Reason;
    EXPECT_EQ(outcome.Reason.find(kKey), std::string::npos);
  }
}

// Tables that load but lack a trigger set one mode needs: the mode does
// not prepare, CS_Prepare's answer is false.
std::string WithoutAcc1(const std::string& triggers) {
  std::string kept;
  std::size_t start = 0;
  while (start < triggers.size()) {
    std::size_t end = triggers.find('\n', start);
    end = end == std::string::npos ? triggers.size() : end + 1;
    if (triggers.compare(start, 5, "ACC1,") != 0) kept.append(triggers, start, end - start);
    start = end;
  }
  return kept;
}

TEST_F(HostileDataTest, AModeThatDoesNotPrepareNeverReplacesAGoodPreparation) {
  const std::vector<std::string> requests = test::ExampleRequests();
  const std::string good = GoodFolder("good");
  const std::string noAcc = GoodFolder("noacc");
  ASSERT_TRUE(WriteTableFile(noAcc + "TriggerAndRulesToHrg.csv.enc", kKey, WithoutAcc1(plain_["TriggerAndRulesToHrg"])));

  // A first preparation that fails serves its modes in their failed states.
  auto first = std::make_unique<Processor>();
  EXPECT_FALSE(first->Prepare(noAcc.c_str()));
  EXPECT_EQ(first->Current()->Registry().size(), 7u);
  const PreparationOutcome outcome = first->LastOutcome();
  EXPECT_TRUE(outcome.Loaded());
  EXPECT_EQ(outcome.First, PreparationOutcome::Failure::kMode);
  EXPECT_EQ(outcome.Mode, "ACC");
  EXPECT_NE(outcome.MissingName.find("\"ACC1\""), std::string::npos) << outcome.MissingName;
  const std::vector<std::string> failedReplies = Replies(*first, requests);

  // After a good one, neither a failing mode nor a failing load changes a reply.
  ASSERT_TRUE(first->Prepare(good.c_str()));
  const std::vector<std::string> goodReplies = Replies(*first, requests);
  EXPECT_NE(goodReplies, failedReplies) << "the ACC requests are grouped now";
  EXPECT_FALSE(first->Prepare(noAcc.c_str()));
  EXPECT_EQ(Replies(*first, requests), goodReplies);
  EXPECT_EQ(first->LastOutcome().Mode, "ACC");

  // A good preparation is not the same object as the next good one, and
  // a holder keeps the old one alive and unchanged.
  std::shared_ptr<const PreparedData> held = first->Current();
  ASSERT_TRUE(first->Prepare(good.c_str()));
  EXPECT_NE(first->Current(), held);
  EXPECT_TRUE(held->Prepared());
  std::vector<char> buffer(1 << 16);
  const unsigned int length = held->Process(requests[0].c_str(), buffer.data(), static_cast<unsigned int>(buffer.size()));
  EXPECT_EQ(std::string(buffer.data(), length - 1), goodReplies[0]);

  // Two preparations side by side in one process, each with its own modes.
  std::shared_ptr<const PreparedData> a = PreparedData::Build(good);
  std::shared_ptr<const PreparedData> b = PreparedData::Build(noAcc);
  EXPECT_TRUE(a->Prepared());
  EXPECT_FALSE(b->Prepared());
  EXPECT_NE(a->Registry().at("APC"), b->Registry().at("APC"));
  EXPECT_NE(&a->Data(), &b->Data());
}

}  // namespace
}  // namespace vn
