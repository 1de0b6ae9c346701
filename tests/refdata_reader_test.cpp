// TableFileReader: the field and quoting rules, the first-line skip, and
// rows that cross the 4096-byte chunks in which files are deciphered.
#include "refdata/tablefilereader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "refdata/blowfish.h"
#include "refdata/tablefilewriter.h"

namespace vn {
namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr const char* kKey = "Reader test key";  // 15 characters

class TableFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vn_reader_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "table.csv.enc").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Enciphers `plain` as it stands: no line feed is added, and a partial
  // last block is padded with `pad`.
  void WriteRaw(std::string plain, char pad = '\0') {
    while (plain.size() % 8 != 0) plain.push_back(pad);
    Blowfish bf;
    bf.SetKey(reinterpret_cast<const uint8_t*>(kKey), 15);
    bf.EncipherBlocks(reinterpret_cast<uint8_t*>(plain.data()), plain.size() / 8);
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(plain.data(), 1, plain.size(), f), plain.size());
    std::fclose(f);
  }

  // Reads every row twice, streaming the file and from the file deciphered
  // whole beforehand; both must give the same rows and the same end.
  Rows ReadAll(bool skipFirstLine = false) {
    TableReadOptions options;
    options.SkipFirstLine = skipFirstLine;
    TableFileReader streamed;
    EXPECT_TRUE(streamed.Open(path_, kKey, options));
    const DecipheredFile whole = DecipherWholeFile(path_, kKey);
    TableFileReader fromMemory;
    EXPECT_TRUE(fromMemory.Open(whole, options));
    Rows rows = ReadRows(streamed);
    EXPECT_EQ(ReadRows(fromMemory), rows) << "read from the file deciphered whole";
    EXPECT_EQ(fromMemory.EndedInsideRow(), streamed.EndedInsideRow());
    EXPECT_EQ(fromMemory.EndsInsideBlock(), streamed.EndsInsideBlock());
    EXPECT_EQ(fromMemory.ReadFailed(), streamed.ReadFailed());
    return rows;
  }

  static Rows ReadRows(TableFileReader& reader) {
    Rows rows;
    while (std::size_t n = reader.ReadRow()) {
      EXPECT_EQ(n, reader.Row().size());
      rows.emplace_back(reader.Row().begin(), reader.Row().end());
    }
    EXPECT_EQ(reader.ReadRow(), 0u) << "the end of the data must stay the end";
    return rows;
  }

  std::filesystem::path dir_;
  std::string path_;
};

struct ReadCase {
  const char* name;
  std::string plain;  // without a final line feed only when a whole number of blocks
  bool skip;
  Rows expected;      // not counting the padding row
};

TEST_F(TableFileReaderTest, FieldsQuotesAndLineEnds) {
  const ReadCase cases[] = {
      {"empty file", "", false, {}},
      {"two rows", "a,b\nc,d\n", false, {{"a", "b"}, {"c", "d"}}},
      {"quoted comma", "a,\"b,c\",d\n", false, {{"a", "b,c", "d"}}},
      {"adjacent quotes vanish", "\"x\"\"y\"\n", false, {{"xy"}}},
      {"quoted line feed", "\"a\nb\",c\n", false, {{"a\nb", "c"}}},
      {"carriage return is data", "5\r\n", false, {{"5\r"}}},
      {"no trimming", " a , b \n", false, {{" a ", " b "}}},
      {"empty line is one empty field", "\nx\n", false, {{""}, {"x"}}},
      {"empty fields", ",,\n", false, {{"", "", ""}}},
      {"last line without line feed", "a,b\ncccc", false, {{"a", "b"}, {"cccc"}}},
      {"last line ending in a comma is dropped", "a,b\nccc,", false, {{"a", "b"}}},
      {"quote still open at the end", "a\n\"b,cde", false, {{"a"}, {"b,cde"}}},
      {"header skipped", "H1,H2\nx,y\n", true, {{"x", "y"}}},
      {"header kept without the flag", "H1,H2\nx,y\n", false, {{"H1", "H2"}, {"x", "y"}}},
      {"header only, no line feed", "HEADER12", true, {}},
      {"quotes in the header do not matter", "H\"1\nx\n", true, {{"x"}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.plain.empty() || c.plain.back() == '\n' || c.plain.size() % 8 == 0);
    WriteRaw(c.plain);
    Rows expected = c.expected;
    // Zero padding after the last line feed reads as one more short row.
    if (c.plain.size() % 8 != 0) expected.push_back({std::string(8 - c.plain.size() % 8, '\0')});
    EXPECT_EQ(ReadAll(c.skip), expected);
  }
}

TEST_F(TableFileReaderTest, RowsAcrossTheChunkBoundaryReadAsIfWhole) {
  // A filler row pushes the test row across byte 4096, at every offset
  // from the row's first byte to its last; inside and outside quotes.
  const std::string row = "ab,\"c,\nd\",e\"\"f\n";
  const Rows expectedRow = {{"ab", "c,\nd", "ef"}};
  for (std::size_t shift = 0; shift <= row.size(); ++shift) {
    SCOPED_TRACE("row starts " + std::to_string(shift) + " bytes before the boundary");
    const std::size_t fillerLength = TableFileReader::kChunkSize - shift;  // filler row with its line feed
    std::string filler(fillerLength - 1, 'F');
    std::string plain = filler + "\n" + row + row;
    std::size_t pad = (8 - plain.size() % 8) % 8;
    WriteRaw(plain);
    Rows expected = {{filler}, expectedRow[0], expectedRow[0]};
    if (pad != 0) expected.push_back({std::string(pad, '\0')});
    EXPECT_EQ(ReadAll(), expected);
  }
}

TEST_F(TableFileReaderTest, FieldsLongerThanAChunk) {
  std::string big(3 * TableFileReader::kChunkSize + 5, 'x');
  std::string quotedBig(TableFileReader::kChunkSize + 17, ',');
  WriteRaw("k," + big + ",\"" + quotedBig + "\"\nnext\n");
  Rows rows = ReadAll();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"k", big, quotedBig}));
  EXPECT_EQ(rows[1], std::vector<std::string>{"next"});
}

TEST_F(TableFileReaderTest, FileOfExactlyTwoChunksEndsCleanly) {
  // 8192 bytes: rows of 64 bytes, the last line feed is the file's last byte.
  std::string line(63, 'r');
  std::string plain;
  for (int i = 0; i < 128; ++i) plain += line + "\n";
  ASSERT_EQ(plain.size(), 2 * TableFileReader::kChunkSize);
  WriteRaw(plain);
  Rows rows = ReadAll();
  EXPECT_EQ(rows.size(), 128u);
  EXPECT_EQ(rows.back(), std::vector<std::string>{line});
}

TEST_F(TableFileReaderTest, HeaderLongerThanTheFirstChunkIsSkippedToItsLineFeed) {
  for (std::size_t length : {TableFileReader::kChunkSize - 1, TableFileReader::kChunkSize,
                             TableFileReader::kChunkSize * 2 + 3}) {
    SCOPED_TRACE("header of " + std::to_string(length) + " bytes");
    WriteRaw(std::string(length, 'H') + "\nx,y\n");
    Rows rows = ReadAll(/*skipFirstLine=*/true);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"x", "y"}));
  }
}

TEST_F(TableFileReaderTest, TailThatIsNotAWholeBlockIsNeverReadBeyondTheFile) {
  // Two whole blocks of rows, then three stray bytes: the rows still read,
  // and what follows is bounded by the file's length.
  WriteRaw("ab,cd\nefghijklm\n");
  {
    std::FILE* f = std::fopen(path_.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("xyz", f);
    std::fclose(f);
  }
  TableFileReader reader;
  ASSERT_TRUE(reader.Open(path_, kKey, TableReadOptions{}));
  ASSERT_EQ(reader.ReadRow(), 2u);
  EXPECT_EQ(reader.Row()[1], "cd");
  ASSERT_EQ(reader.ReadRow(), 1u);
  EXPECT_EQ(reader.Row()[0], "efghijklm");
  std::size_t tailBytes = 0;
  while (std::size_t n = reader.ReadRow()) {
    for (const std::string& field : reader.Row()) tailBytes += field.size();
    tailBytes += n - 1;  // delimiters
  }
  EXPECT_LE(tailBytes, 3u);
}

TEST_F(TableFileReaderTest, RowOfMoreFieldsThanAnyTableKeepsTheBoundAndOne) {
  // Fields f0 to f29: the row is returned with 17 fields, the 17th whole,
  // and the row after it reads as usual.
  std::string row;
  for (int i = 0; i < 30; ++i) row += (i == 0 ? "f" : ",f") + std::to_string(i);
  WriteRaw(row + "\nnext,row\n");
  TableFileReader reader;
  ASSERT_TRUE(reader.Open(path_, kKey, TableReadOptions{}));
  ASSERT_EQ(reader.ReadRow(), TableFileReader::kMaxFieldsPerRow + 1);
  EXPECT_TRUE(reader.RowCut());
  EXPECT_EQ(reader.Row()[0], "f0");
  EXPECT_EQ(reader.Row()[16], "f16");
  ASSERT_EQ(reader.ReadRow(), 2u);
  EXPECT_FALSE(reader.RowCut());
  EXPECT_EQ(reader.Row()[1], "row");

  // Exactly 17 fields is not cut.
  std::string seventeen = "a";
  for (int i = 1; i < 17; ++i) seventeen += ",b";
  WriteRaw(seventeen + "\n");
  TableFileReader exact;
  ASSERT_TRUE(exact.Open(path_, kKey, TableReadOptions{}));
  ASSERT_EQ(exact.ReadRow(), 17u);
  EXPECT_FALSE(exact.RowCut());
}

TEST_F(TableFileReaderTest, MissingFileDoesNotOpen) {
  TableFileReader reader;
  EXPECT_FALSE(reader.Open((dir_ / "absent.csv.enc").string(), kKey, TableReadOptions{}));
  EXPECT_EQ(reader.ReadRow(), 0u);
  TableFileReader folder;
  EXPECT_FALSE(folder.Open(dir_.string(), kKey, TableReadOptions{})) << "a folder is not a table file";

  for (const std::string& path : {(dir_ / "absent.csv.enc").string(), dir_.string()}) {
    SCOPED_TRACE(path);
    const DecipheredFile whole = DecipherWholeFile(path, kKey);
    EXPECT_FALSE(whole.Opened);
    TableFileReader fromMemory;
    EXPECT_FALSE(fromMemory.Open(whole, TableReadOptions{}));
    EXPECT_EQ(fromMemory.ReadRow(), 0u);
  }
}

TEST_F(TableFileReaderTest, TailInsideABlockReadsTheSameFromMemory) {
  // Rows, then seven stray bytes, less than a block: the text of that cut
  // block depends on how the reader deciphers it (with the bytes its chunk
  // buffer still holds). Both ways must agree, and both see the cut; in the
  // first chunk, in the second, and past many chunks (a file deciphered on
  // more than one thread).
  const std::string row = std::string(63, 'r') + "\n";
  for (const std::size_t rowCount : {std::size_t{1}, std::size_t{64}, std::size_t{64 * 70}}) {
    SCOPED_TRACE(std::to_string(rowCount) + " rows before the stray bytes");
    std::string plain;
    for (std::size_t i = 0; i < rowCount; ++i) plain += row;
    WriteRaw(plain);
    {
      std::FILE* f = std::fopen(path_.c_str(), "ab");
      ASSERT_NE(f, nullptr);
      std::fputs("stray77", f);
      std::fclose(f);
    }
    ASSERT_EQ(std::filesystem::file_size(path_), rowCount * 64 + 7);
    Rows rows = ReadAll();
    ASSERT_GE(rows.size(), rowCount);
    EXPECT_EQ(rows[rowCount - 1], std::vector<std::string>{std::string(63, 'r')});
    TableFileReader reader;
    const DecipheredFile whole = DecipherWholeFile(path_, kKey);
    EXPECT_EQ(whole.Bytes.size(), rowCount * 64 + 7);
    ASSERT_TRUE(reader.Open(whole, TableReadOptions{}));
    while (reader.ReadRow() != 0) {
    }
    EXPECT_TRUE(reader.EndsInsideBlock());
    EXPECT_FALSE(reader.ReadFailed());
  }
}

TEST_F(TableFileReaderTest, WriterEndsTheTextSoThatPaddingIsItsOwnRow) {
  // "a,b" has no line feed: the writer adds one, then pads 4 zero bytes.
  TableFileWriter writer;
  ASSERT_TRUE(writer.Open(path_, kKey));
  ASSERT_TRUE(writer.Write("a,b"));
  ASSERT_TRUE(writer.Finish());
  EXPECT_TRUE(writer.AddedLineFeed());
  EXPECT_EQ(std::filesystem::file_size(path_), 8u);
  EXPECT_EQ(ReadAll(), (Rows{{"a", "b"}, {std::string(4, '\0')}}));
}

}  // namespace
}  // namespace vn
