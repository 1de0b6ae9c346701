// SHA-256, whole-file deciphering and the data-set fingerprint.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "refdata/blowfish.h"
#include "refdata/fingerprint.h"
#include "refdata/sha256.h"
#include "refdata/tablefiles.h"
#include "refdata/tablefilewriter.h"

#ifdef VN_HAVE_OPENSSL
#include <openssl/sha.h>
#endif

namespace vn {
namespace {

constexpr const char* kKey = "Fingerprint k15";  // 15 characters
constexpr const char* kOtherKey = "Another key 15c";

// Published test vectors.
TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string text;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DigestHex(Sha256Of(c.text)), c.hex) << c.text.size() << " bytes";
    // The same text in pieces of 1, 63, 64 and 65 bytes in turn.
    Sha256 pieces;
    const std::size_t sizes[] = {1, 63, 64, 65};
    for (std::size_t at = 0, i = 0; at < c.text.size(); ++i) {
      std::size_t take = std::min(sizes[i % 4], c.text.size() - at);
      pieces.Update(c.text.data() + at, take);
      at += take;
    }
    EXPECT_EQ(DigestHex(pieces.Finish()), c.hex) << c.text.size() << " bytes in pieces";
  }
}

#ifdef VN_HAVE_OPENSSL
// Every length around the padding edges of one to three blocks, and runs
// of many blocks at once, split at a random point, against an independent
// implementation: with the fastest rounds this processor has and with the
// portable ones, so that both are checked wherever the tests run.
TEST(Sha256Test, AgreesWithOpenSslAtEveryLength) {
  for (Sha256::Rounds rounds : {Sha256::Rounds::kFastest, Sha256::Rounds::kPortable}) {
    std::mt19937 random(2122);
    for (std::size_t length = 0; length <= 1100; length += length < 200 ? 1 : 97) {
      std::string text(length, '\0');
      for (char& c : text) c = static_cast<char>(random());
      unsigned char reference[SHA256_DIGEST_LENGTH];
      SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), reference);
      Sha256 hash(rounds);
      std::size_t split = length == 0 ? 0 : random() % (length + 1);
      hash.Update(text.data(), split);
      hash.Update(text.data() + split, length - split);
      Sha256Digest digest = hash.Finish();
      ASSERT_TRUE(std::equal(digest.begin(), digest.end(), reference))
          << length << " bytes split at " << split << (rounds == Sha256::Rounds::kPortable ? ", portable" : "");
    }
  }
}
#endif

// The normal form strips a leading byte-order mark and the CR of CR LF
// line ends outside quotes, however the text is cut into pieces.
TEST(TextNormaliserTest, StripsMarkAndLineEndCarriageReturns) {
  struct Case {
    std::vector<std::string> pieces;
    std::string normal;
    bool bom;
    int64_t crs;
  };
  const Case cases[] = {
      {{"A,1\r\nB,2\r\n"}, "A,1\nB,2\n", false, 2},
      {{"\xEF\xBB\xBF" "A,1\n"}, "A,1\n", true, 0},
      {{"\xEF", "\xBB\xBF" "A\r", "\n"}, "A\n", true, 1},
      {{"\xEF\xBBX\n"}, "\xEF\xBBX\n", false, 0},
      {{"\xEF"}, "\xEF", false, 0},
      {{"A\rB\n"}, "A\rB\n", false, 0},
      {{"\"x\r\ny\"\r\n"}, "\"x\r\ny\"\n", false, 1},
      {{"A\r"}, "A\r", false, 0},
      {{"A\r", "\r\n"}, "A\r\n", false, 1},
      {{}, "", false, 0},
  };
  for (const Case& c : cases) {
    TextNormaliser normaliser;
    std::string out;
    for (const std::string& piece : c.pieces) normaliser.Add(piece, out);
    normaliser.Finish(out);
    EXPECT_EQ(out, c.normal);
    EXPECT_EQ(normaliser.RemovedByteOrderMark(), c.bom) << c.normal;
    EXPECT_EQ(normaliser.RemovedCarriageReturns(), c.crs) << c.normal;
    // What the scan reports of the input is exactly what was removed.
    TextScan scan;
    for (const std::string& piece : c.pieces) scan.Add(piece);
    EXPECT_EQ(scan.ByteOrderMark(), c.bom) << c.normal;
    EXPECT_EQ(scan.CarriageReturnRows(), c.crs) << c.normal;
  }
}

class TableTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vn_fingerprint_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    folder_ = dir_.string() + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Decipher(const std::string& path, DecipherOutcome* outcome, std::string_view key = kKey) {
    std::string text;
    *outcome = DecipherTableFile(path, key, [&](std::string_view piece) {
      text.append(piece);
      return true;
    });
    return text;
  }

  // Six small tables, the n-th table's text naming n.
  std::vector<std::string> SixTexts() {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < kTableFileNames.size(); ++i) {
      texts.push_back("ROW" + std::to_string(i) + ",A,1\nROW" + std::to_string(i) + ",B,2\n");
    }
    return texts;
  }
  void WriteSix(const std::string& folder, const std::vector<std::string>& texts, const char* key) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_TRUE(WriteTableFile(folder + kTableFileNames[i], key, texts[i]));
    }
  }

  std::filesystem::path dir_;
  std::string folder_;
};

// The text comes back exactly, whatever its length relative to the cipher
// blocks and the 4096-byte chunks, and the closing padding is dropped.
TEST_F(TableTextTest, DeciphersTheWholeTextWithoutPadding) {
  const std::size_t lengths[] = {0, 1, 7, 8, 9, 4095, 4096, 4097, 8192, 8193, 10000};
  for (std::size_t length : lengths) {
    // Rows of 9 bytes ("0000,abc\n"), cut to the length, ending with a line feed.
    std::string text;
    for (int row = 0; text.size() < length; ++row) {
      char line[16];
      std::snprintf(line, sizeof line, "%04d,abc\n", row % 10000);
      text += line;
    }
    text.resize(length);
    if (!text.empty()) text.back() = '\n';
    std::string path = folder_ + "t.csv.enc";
    ASSERT_TRUE(WriteTableFile(path, kKey, text));
    DecipherOutcome outcome;
    std::string back = Decipher(path, &outcome);
    EXPECT_TRUE(outcome.Complete());
    EXPECT_FALSE(outcome.PartialBlock);
    EXPECT_EQ(back, text) << length << " bytes";
    EXPECT_EQ(outcome.TextBytes, length);
    EXPECT_EQ(outcome.FileBytes, (length + 7) / 8 * 8) << length << " bytes";
    EXPECT_EQ(outcome.PaddingBytes, outcome.FileBytes - length);
  }
}

// Zero bytes that do not follow a line feed are text, not padding.
TEST_F(TableTextTest, KeepsZerosThatDoNotCloseALine) {
  uint8_t block[8] = {'a', 'b', 'c', 0, 0, 0, 0, 0};
  Blowfish cipher;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(kKey), 15);
  cipher.EncipherBlocks(block, 1);
  std::string path = folder_ + "raw.csv.enc";
  {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(block, 1, sizeof block, out);
    std::fclose(out);
  }
  DecipherOutcome outcome;
  EXPECT_EQ(Decipher(path, &outcome), std::string("abc\0\0\0\0\0", 8));
  EXPECT_EQ(outcome.PaddingBytes, 0u);
}

// A file cut inside a block: the whole blocks are text, the tail is left out.
TEST_F(TableTextTest, LeavesOutAnIncompleteLastBlock) {
  std::string path = folder_ + "cut.csv.enc";
  ASSERT_TRUE(WriteTableFile(path, kKey, "ABCDEFG,1\nHIJKLMN,2\n"));  // 20 bytes, 24 enciphered
  std::filesystem::resize_file(path, 21);
  DecipherOutcome outcome;
  EXPECT_EQ(Decipher(path, &outcome), "ABCDEFG,1\nHIJKLM");
  EXPECT_TRUE(outcome.PartialBlock);
  EXPECT_EQ(outcome.FileBytes, 21u);
  EXPECT_EQ(outcome.TextBytes, 16u);
}

TEST_F(TableTextTest, MissingFileAndStoppingSink) {
  DecipherOutcome outcome;
  Decipher(folder_ + "absent.csv.enc", &outcome);
  EXPECT_FALSE(outcome.Opened);
  EXPECT_FALSE(outcome.Complete());

  std::string path = folder_ + "big.csv.enc";
  ASSERT_TRUE(WriteTableFile(path, kKey, std::string(20000, 'x') + "\n"));
  int calls = 0;
  outcome = DecipherTableFile(path, kKey, [&](std::string_view) { return ++calls < 2; });
  EXPECT_TRUE(outcome.Stopped);
  EXPECT_FALSE(outcome.Complete());
  EXPECT_EQ(calls, 2);
}

// The rule: SHA-256 over the six table digests in load order, each the
// digest of the table's plain text.
TEST_F(TableTextTest, FingerprintIsTheDigestOfTheSixTableDigests) {
  std::vector<std::string> texts = SixTexts();
  WriteSix(folder_, texts, kKey);
  Sha256 expected;
  for (const std::string& text : texts) {
    Sha256Digest digest = Sha256Of(text);
    expected.Update(digest.data(), digest.size());
  }
  DataSetFingerprint fingerprint = FingerprintDataSet(folder_, kKey);
  ASSERT_TRUE(fingerprint.Complete);
  EXPECT_EQ(fingerprint.Hex(), DigestHex(expected.Finish()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(fingerprint.Tables[i].FileName, kTableFileNames[i]);
    EXPECT_EQ(fingerprint.Tables[i].Digest, Sha256Of(texts[i]));
    EXPECT_EQ(fingerprint.Tables[i].TextBytes, texts[i].size());
  }
}

// Folders that hold the same tables agree whatever the key; a changed
// byte, or two tables swapped, tells them apart.
TEST_F(TableTextTest, FingerprintTellsDataSetsApart) {
  std::vector<std::string> texts = SixTexts();
  WriteSix(folder_, texts, kKey);
  const DataSetFingerprint base = FingerprintDataSet(folder_, kKey);
  ASSERT_TRUE(base.Complete);

  struct Case {
    const char* name;
    std::vector<std::string> texts;
    const char* key;
    bool same;
  };
  std::vector<std::string> changed = texts;
  changed[5][3] = '9';
  std::vector<std::string> swapped = texts;
  std::swap(swapped[1], swapped[2]);
  const Case cases[] = {
      {"other_key", texts, kOtherKey, true},
      {"one_byte", changed, kKey, false},
      {"swapped", swapped, kKey, false},
  };
  for (const Case& c : cases) {
    std::string folder = folder_ + c.name + "/";
    std::filesystem::create_directories(folder);
    WriteSix(folder, c.texts, c.key);
    DataSetFingerprint other = FingerprintDataSet(folder, c.key);
    ASSERT_TRUE(other.Complete) << c.name;
    EXPECT_EQ(other.Hex() == base.Hex(), c.same) << c.name;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(other.Tables[i].Digest == base.Tables[i].Digest, c.texts[i] == texts[i]) << c.name << " " << i;
    }
  }
}

TEST_F(TableTextTest, NoFingerprintWithoutAllSixTables) {
  WriteSix(folder_, SixTexts(), kKey);
  std::filesystem::remove(folder_ + "Combination.csv.enc");
  DataSetFingerprint fingerprint = FingerprintDataSet(folder_, kKey);
  EXPECT_FALSE(fingerprint.Complete);
  EXPECT_EQ(fingerprint.Hex(), "");
  for (const TableFingerprint& table : fingerprint.Tables) {
    EXPECT_EQ(table.Read, table.FileName != "Combination.csv.enc") << table.FileName;
  }
}

}  // namespace
}  // namespace vn
