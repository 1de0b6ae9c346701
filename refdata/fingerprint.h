// The fingerprint of a data set: a digest of the plain text of its six
// tables, so that two data folders (or a folder and the one a reply was
// grouped with) can be told apart whatever key enciphered them.
//
// Each table's digest is SHA-256 of its deciphered text without the closing
// padding (what `varnel tables decrypt` writes); the data set's is SHA-256
// of the six table digests, 32 bytes each, in load order. A table that
// cannot be read leaves the data set without a fingerprint.
#ifndef VN_REFDATA_FINGERPRINT_H_
#define VN_REFDATA_FINGERPRINT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "refdata/sha256.h"
#include "refdata/tablefiles.h"

namespace vn {

struct TableFingerprint {
  std::string FileName;  // e.g. "Lists.csv.enc"
  bool Read = false;     // opened and read to its end
  uint64_t TextBytes = 0;
  Sha256Digest Digest{};
};

struct DataSetFingerprint {
  std::array<TableFingerprint, kTableFileNames.size()> Tables;  // in load order
  bool Complete = false;  // all six were read
  Sha256Digest Digest{};  // meaningful only when Complete

  // 64 hexadecimal digits, or empty when not Complete.
  std::string Hex() const;
};

// Reads the six files of `dataFolder` (a path prefix ending with its
// separator) with `key`; the key itself is not part of the fingerprint.
DataSetFingerprint FingerprintDataSet(const std::string& dataFolder, std::string_view key);

}  // namespace vn

#endif  // VN_REFDATA_FINGERPRINT_H_
