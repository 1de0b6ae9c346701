#include "refdata/fingerprint.h"

namespace vn {

std::string DataSetFingerprint::Hex() const { return Complete ? DigestHex(Digest) : std::string(); }

DataSetFingerprint FingerprintDataSet(const std::string& dataFolder, std::string_view key) {
  DataSetFingerprint result;
  Sha256 whole;
  result.Complete = true;
  for (std::size_t i = 0; i < kTableFileNames.size(); ++i) {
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
    if (!table.Read) result.Complete = false;
    whole.Update(table.Digest.data(), table.Digest.size());
  }
  if (result.Complete) result.Digest = whole.Finish();
  return result;
}

}  // namespace vn
