#include "refdata/fingerprint.h"

#include <future>
#include <vector>

namespace vn {

std::string DataSetFingerprint::Hex() const { return Complete ? DigestHex(Digest) : std::string(); }

DataSetFingerprint FingerprintDataSet(const std::string& dataFolder, std::string_view key) {
  DataSetFingerprint result;
  // Each table is deciphered and hashed on a thread of its own (the largest
  // takes longest); the data set's digest joins theirs in load order.
  auto fingerprint = [&dataFolder, key, &result](std::size_t i) {
    TableFingerprint& table = result.Tables[i];
    table.FileName = kTableFileNames[i];
    Sha256 hash;
    DecipherOutcome outcome = DecipherTableFile(dataFolder + table.FileName, key, [&](std::string_view text) {
      hash.Update(text);
      return true;
    });
    table.Read = outcome.Complete();
    table.TextBytes = outcome.TextBytes;
    table.Digest = hash.Finish();
  };
  std::vector<std::future<void>> others;
  for (std::size_t i = 1; i < kTableFileNames.size(); ++i) {
    others.push_back(std::async(std::launch::async | std::launch::deferred, fingerprint, i));
  }
  fingerprint(0);
  for (std::future<void>& other : others) other.get();

  Sha256 whole;
  result.Complete = true;
  for (const TableFingerprint& table : result.Tables) {
    if (!table.Read) result.Complete = false;
    whole.Update(table.Digest.data(), table.Digest.size());
  }
  if (result.Complete) result.Digest = whole.Finish();
  return result;
}

}  // namespace vn
