// Preparing again while requests are grouped: eight threads group every
// example request over and over while a ninth prepares, in turn, data set
// A, a broken data set (which must change nothing) and data set B. Every
// reply must be the reply of A or that of B to the same request, and the
// schema that of A or B. Run under ThreadSanitizer by
// scripts/test-threads.sh, where any data race fails the run.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "plugin/processor.h"
#include "refdata/tablefilewriter.h"
#include "tests/testsupport.h"

namespace vn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "Reprepare key15";  // 15 characters

std::string Reply(Processor& processor, const std::string& request, std::vector<char>& buffer) {
  const unsigned int size = static_cast<unsigned int>(buffer.size());
  const unsigned int result = processor.Process(nullptr, request.c_str(), buffer.data(), size);
  return std::string(buffer.data(), result < size ? result - 1 : 0);
}

std::string Schema(Processor& processor, std::vector<char>& buffer) {
  const unsigned int size = static_cast<unsigned int>(buffer.size());
  const unsigned int result = processor.GetSchema(buffer.data(), size);
  return std::string(buffer.data(), result < size ? result - 1 : 0);
}

class ReprepareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VN_TABLE_FILE_KEY");
    dir_ = fs::temp_directory_path() / ("vn_reprepare_" + std::to_string(::getpid()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The sample tables under `name`, with `change` applied to their texts.
  std::string Folder(const std::string& name, void (*change)(std::string& validationLists)) {
    const fs::path folder = dir_ / name;
    fs::create_directories(folder);
    for (const char* table : test::kTableNames) {
      std::string text = test::ReadWholeFile(std::string(VN_BINARY_DIR) + "data/plain/" + table + ".csv");
      if (std::string(table) == "ValidationLists" && change != nullptr) change(text);
      EXPECT_TRUE(WriteTableFile((folder / (std::string(table) + ".csv.enc")).string(), kKey, text));
    }
    std::ofstream(folder / "TableFileKey.txt") << kKey << "\n";
    return folder.string() + "/";
  }

  fs::path dir_;
};

TEST_F(ReprepareTest, EveryReplyIsThatOfOneOfTheTwoPreparations) {
  const std::string a = Folder("a", nullptr);
  // B no longer knows the value "2" of SEX, so requests with it are answered otherwise.
  const std::string b = Folder("b", [](std::string& text) {
    const std::size_t row = text.find("SEX,2\n");
    ASSERT_NE(row, std::string::npos);
    text.erase(row, 6);
  });
  const std::string broken = Folder("broken", nullptr);
  fs::resize_file(broken + "Lists.csv.enc", fs::file_size(broken + "Lists.csv.enc") / 2 + 3);

  const std::vector<std::string> requests = test::ExampleRequests();
  std::vector<char> buffer(1 << 16);
  std::vector<std::string> repliesA, repliesB;
  std::string schemaA, schemaB;
  {
    Processor onlyA, onlyB;
    ASSERT_TRUE(onlyA.Prepare(a.c_str()));
    ASSERT_TRUE(onlyB.Prepare(b.c_str()));
    for (const std::string& request : requests) {
      repliesA.push_back(Reply(onlyA, request, buffer));
      repliesB.push_back(Reply(onlyB, request, buffer));
    }
    schemaA = Schema(onlyA, buffer);
    schemaB = Schema(onlyB, buffer);
  }
  ASSERT_NE(repliesA, repliesB) << "the two data sets must answer some request differently";

  Processor processor;
  ASSERT_TRUE(processor.Prepare(a.c_str()));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> groupers;
  for (int t = 0; t < 8; ++t) {
    groupers.emplace_back([&, t] {
      std::vector<char> local(1 << 16);
      for (std::size_t i = static_cast<std::size_t>(t); !done.load(); i = (i + 1) % requests.size()) {
        const std::string reply = Reply(processor, requests[i], local);
        if (reply != repliesA[i] && reply != repliesB[i]) wrong.fetch_add(1);
        if (i % 16 == 0) {
          const std::string schema = Schema(processor, local);
          if (schema != schemaA && schema != schemaB) wrong.fetch_add(1);
        }
        answered.fetch_add(1);
      }
    });
  }
  int failedAsExpected = 0;
  for (int round = 0; round < 6; ++round) {
    EXPECT_TRUE(processor.Prepare(b.c_str()));
    failedAsExpected += processor.Prepare(broken.c_str()) ? 0 : 1;
    EXPECT_TRUE(processor.Prepare(a.c_str()));
  }
  done.store(true);
  for (std::thread& grouper : groupers) grouper.join();

  EXPECT_EQ(failedAsExpected, 6);
  EXPECT_EQ(wrong.load(), 0) << "of " << answered.load() << " replies and schemas";
  EXPECT_GT(answered.load(), 0);
  // The last preparation in force is A's.
  for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(Reply(processor, requests[i], buffer), repliesA[i]);
}

}  // namespace
}  // namespace vn
