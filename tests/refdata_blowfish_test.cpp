// The table-file cipher: the published Blowfish test vectors, the byte
// order of table-file blocks, agreement with OpenSSL's Blowfish, and tables
// that another producer enciphered.
#include "refdata/blowfish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <new>
#include <vector>

#include <unistd.h>

#include "refdata/referencedata.h"
#include "refdata/tablekey.h"
#include "refdata/tablefilewriter.h"

#ifdef VN_HAVE_OPENSSL
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#endif

namespace vn {
namespace {

std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

uint32_t Word(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// The designer's published vectors, halves written most significant byte
// first; the last four use prefixes of the variable-length key
// F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677.
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E", "FEDCBA9876543210", "79D9373A714CA34F"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
};

TEST(BlowfishTest, PublishedVectorsBothWays) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(std::string("key ") + v.key);
    std::vector<uint8_t> key = Hex(v.key);
    std::vector<uint8_t> plain = Hex(v.plain);
    std::vector<uint8_t> cipher = Hex(v.cipher);
    Blowfish bf;
    bf.SetKey(key.data(), key.size());
    uint32_t l = Word(plain, 0), r = Word(plain, 4);
    bf.Encipher(&l, &r);
    EXPECT_EQ(l, Word(cipher, 0));
    EXPECT_EQ(r, Word(cipher, 4));
    bf.Decipher(&l, &r);
    EXPECT_EQ(l, Word(plain, 0));
    EXPECT_EQ(r, Word(plain, 4));
  }
}

TEST(BlowfishTest, SetKeyStartsAgainFromTheInitialState) {
  // A second schedule must not build on the first key's state.
  std::vector<uint8_t> other = Hex("0123456789ABCDEF");
  std::vector<uint8_t> zero = Hex("0000000000000000");
  Blowfish bf;
  bf.SetKey(other.data(), other.size());
  bf.SetKey(zero.data(), zero.size());
  uint32_t l = 0, r = 0;
  bf.Encipher(&l, &r);
  EXPECT_EQ(l, 0x4EF99745u);
  EXPECT_EQ(r, 0x6198DD78u);
}

TEST(BlowfishTest, FileBlocksReadEachHalfLeastSignificantByteFirst) {
  // Vector: key FEDCBA9876543210, halves 01234567 89ABCDEF -> 0ACEAB0F C6A0A28D.
  // In a table file each half is stored least significant byte first.
  std::vector<uint8_t> key = Hex("FEDCBA9876543210");
  std::vector<uint8_t> block = Hex("67452301EFCDAB89");
  Blowfish bf;
  bf.SetKey(key.data(), key.size());
  bf.EncipherBlocks(block.data(), 1);
  EXPECT_EQ(block, Hex("0FABCE0A8DA2A0C6"));
  bf.DecipherBlocks(block.data(), 1);
  EXPECT_EQ(block, Hex("67452301EFCDAB89"));
}

#ifdef VN_HAVE_OPENSSL

// OpenSSL reads each half most significant byte first: reverse each half
// to move between its convention and the table-file convention.
void SwapHalves(uint8_t* block) {
  std::swap(block[0], block[3]);
  std::swap(block[1], block[2]);
  std::swap(block[4], block[7]);
  std::swap(block[5], block[6]);
}

TEST(BlowfishTest, AgreesWithOpenSslOnRandomKeysAndBlocks) {
  std::mt19937 random(2122);
  for (std::size_t keyLength : {1u, 4u, 15u, 16u, 56u, 72u}) {
    std::vector<uint8_t> key(keyLength);
    for (uint8_t& b : key) b = static_cast<uint8_t>(random());
    Blowfish ours;
    ours.SetKey(key.data(), key.size());
    BF_KEY theirs;
    BF_set_key(&theirs, static_cast<int>(key.size()), key.data());
    for (int i = 0; i < 64; ++i) {
      uint8_t block[8];
      for (uint8_t& b : block) b = static_cast<uint8_t>(random());
      uint8_t expected[8];
      std::copy(block, block + 8, expected);
      SwapHalves(expected);
      BF_ecb_encrypt(expected, expected, &theirs, BF_ENCRYPT);
      SwapHalves(expected);
      ours.EncipherBlocks(block, 1);
      ASSERT_TRUE(std::equal(block, block + 8, expected)) << "key length " << keyLength;
    }
  }
}

TEST(BlowfishTest, WriterOutputDeciphersWithOpenSsl) {
  const std::string key = "Test key 15 chr";
  const std::string text = "Age,45\nSEX,1\n\"quoted, field\",x\n";  // 31 bytes: padded to 32
  auto path = std::filesystem::temp_directory_path() / ("vn_refdata_bf_" + std::to_string(::getpid()));
  ASSERT_TRUE(WriteTableFile(path.string(), key, text));

  std::FILE* f = std::fopen(path.string().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes(64);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  std::filesystem::remove(path);
  ASSERT_EQ(bytes.size(), 32u);

  BF_KEY theirs;
  BF_set_key(&theirs, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
  for (std::size_t at = 0; at < bytes.size(); at += 8) {
    SwapHalves(&bytes[at]);
    BF_ecb_encrypt(&bytes[at], &bytes[at], &theirs, BF_DECRYPT);
    SwapHalves(&bytes[at]);
  }
  std::string expected = text + std::string(1, '\0');
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

// A data supplier's own producer: OpenSSL's cipher in the table-file byte
// order, padding made of blanks rather than zeros, header lines ending in a
// carriage return, quoted fields, and one file that needs no padding at all.
// Loaded through the TableFileKey setting, as the plug-in loads its data.
TEST(BlowfishTest, TablesEncipheredByAnotherProducerLoad) {
  const std::string key = "Supplier key 15";
  auto dir = std::filesystem::temp_directory_path() / ("vn_refdata_producer_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string folder = dir.string() + "/";

  BF_KEY theirs;
  BF_set_key(&theirs, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
  auto produce = [&](const std::string& file, std::string plain) {
    while (plain.size() % 8 != 0) plain.push_back(' ');
    std::vector<uint8_t> bytes(plain.begin(), plain.end());
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
      SwapHalves(&bytes[at]);
      BF_ecb_encrypt(&bytes[at], &bytes[at], &theirs, BF_ENCRYPT);
      SwapHalves(&bytes[at]);
    }
    std::FILE* f = std::fopen((folder + file).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  };

  // 602 rows of validation values: the file runs over two 4096-byte chunks.
  std::string validation = "SEX,1\nSEX,2\n";
  for (int i = 0; i < 600; ++i) validation += "ICD,A" + std::to_string(100 + i) + "\n";
  produce("ValidationLists.csv.enc", validation);
  produce("Lists.csv.enc", "Approach,Y751,1\nDxList,A419,3\n");
  produce("RuleDefs.csv.enc", "TRUE,True,,,,,\nSepsis,DataItemInList,Diagnosis,1,1,,DxList\n");
  produce("TriggerAndRulesToHrg.csv.enc",
          "TriggerSet,CodeType,TriggerValue,Rule,HRG,Description,GateRule,ErrorCode\r\n"
          "Core1,ICD,A419,Sepsis,WJ06A,\"Sepsis, adult\",TRUE,\n");
  produce("Combination.csv.enc", "Key,Rule,Value\r\nX622,TRUE,X62C\n");
  const std::string code = "HRG6,a,WJ06A,\"Sepsis, any ages\"\n";
  ASSERT_EQ(code.size() % 8, 0u) << "this file is meant to need no padding";
  produce("Code.csv.enc", code);

  const char* saved = std::getenv("VN_TABLE_FILE_KEY");
  const std::string savedKey = saved == nullptr ? "" : saved;
  ::setenv("VN_TABLE_FILE_KEY", key.c_str(), 1);
  ReferenceData data;
  const bool loaded = data.Load(folder);
  if (saved == nullptr) {
    ::unsetenv("VN_TABLE_FILE_KEY");
  } else {
    ::setenv("VN_TABLE_FILE_KEY", savedKey.c_str(), 1);
  }
  std::filesystem::remove_all(dir);

  ASSERT_TRUE(loaded);
  EXPECT_EQ(data.Report().Key, KeySource::Environment);
  EXPECT_EQ(data.ValidationLists.at("SEX").size(), 2u);
  ASSERT_EQ(data.ValidationLists.at("ICD").size(), 600u);
  EXPECT_EQ(data.ValidationLists.at("ICD").count("A100"), 1u);
  EXPECT_EQ(data.ValidationLists.at("ICD").count("A699"), 1u);
  EXPECT_EQ(data.Report().Tables[0].RowsRead, 602);
  EXPECT_EQ(data.Lists.at("DxList").at("A419"), 3);
  const RuleSet* sepsis = FindIn(data.Rules, "Sepsis");
  ASSERT_NE(sepsis, nullptr);
  EXPECT_EQ(sepsis->Lines[0].List, FindIn(data.Lists, "DxList"));
  const TriggerList& triggers = data.Triggers.at("Core1").at("ICD").at("A419");
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_EQ(triggers[0].Gate, FindIn(data.Rules, "TRUE"));
  ASSERT_EQ(triggers[0].Entries.size(), 1u);
  EXPECT_EQ(triggers[0].Entries[0].Hrg, "WJ06A");
  EXPECT_EQ(triggers[0].Entries[0].Rule, sepsis);
  EXPECT_EQ(data.Combinations.at("X622").at(0).Value, "X62C");
  EXPECT_EQ(data.Hrgs.at("WJ06A"), "Sepsis, any ages");
}

#endif  // VN_HAVE_OPENSSL

// Key material is wiped when it is released: the storage an object leaves
// behind holds neither the key schedule nor the key text. The objects are
// built in local storage so that it can be read after their end.
TEST(KeyHygieneTest, ScheduleAndKeyTextAreWipedOnRelease) {
  const char kKey[] = "Wiped key 15 ch";  // 15 characters: held inside the string object
  {
    alignas(Blowfish) unsigned char storage[sizeof(Blowfish)];
    Blowfish* cipher = new (storage) Blowfish();
    cipher->SetKey(reinterpret_cast<const uint8_t*>(kKey), 15);
    cipher->~Blowfish();
    EXPECT_EQ(std::count(storage, storage + sizeof storage, 0), static_cast<std::ptrdiff_t>(sizeof storage))
        << "the P-array and S-boxes are all zeros";
  }
  {
    alignas(TableKey) unsigned char storage[sizeof(TableKey)];
    TableKey* key = new (storage) TableKey();
    key->Value = kKey;
    ASSERT_NE(std::search(storage, storage + sizeof storage, kKey, kKey + 15), storage + sizeof storage)
        << "a short key lives inside the object";
    key->~TableKey();
    EXPECT_EQ(std::search(storage, storage + sizeof storage, kKey, kKey + 15), storage + sizeof storage);
    EXPECT_EQ(std::search(storage, storage + sizeof storage, kKey, kKey + 4), storage + sizeof storage)
        << "not even a part of it stays";
  }
  // A key read from a key file comes out whole, and its copy wipes alike.
  const std::string path = std::filesystem::temp_directory_path() / ("vn_wipe_" + std::to_string(::getpid()));
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("Wiped key 15 ch\r\n", f);
    std::fclose(f);
  }
  alignas(TableKey) unsigned char storage[sizeof(TableKey)];
  TableKey* read = new (storage) TableKey(ReadTableKeyFile(path));
  std::remove(path.c_str());
  EXPECT_EQ(read->Value, kKey);
  EXPECT_TRUE(read->Problem.empty());
  read->~TableKey();
  EXPECT_EQ(std::search(storage, storage + sizeof storage, kKey, kKey + 15), storage + sizeof storage);
}

}  // namespace
}  // namespace vn
