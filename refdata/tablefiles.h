// The six table files of a data folder, and a table file's whole plain
// text for the data tools (deciphering, fingerprints, checks). Loading the
// tables streams rows through TableFileReader instead.
#ifndef VN_REFDATA_TABLEFILES_H_
#define VN_REFDATA_TABLEFILES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vn {

// In load order (the order of LoadReport::Tables).
inline constexpr std::array<const char*, 6> kTableFileNames = {
    "ValidationLists.csv.enc", "Lists.csv.enc",       "RuleDefs.csv.enc",
    "TriggerAndRulesToHrg.csv.enc", "Combination.csv.enc", "Code.csv.enc"};

struct DecipherOutcome {
  bool Opened = false;
  bool ReadFailed = false;     // a read error ended the file early
  bool Stopped = false;        // the sink returned false
  uint64_t FileBytes = 0;      // enciphered bytes read
  uint64_t TextBytes = 0;      // plain bytes passed to the sink
  std::size_t PaddingBytes = 0;  // zero bytes of the closing padding, dropped
  // The file is not a whole number of 8-byte blocks: its last bytes were
  // deciphered together with zeros and cannot be trusted.
  bool PartialBlock = false;

  bool Complete() const { return Opened && !ReadFailed && !Stopped; }
};

// Deciphers the table file `path` with `key` and passes its plain text to
// `sink` in pieces, in order, without the padding that closes it (zero
// bytes after the last line feed, fewer than a block; TableFileWriter adds
// them). Holds two 4096-byte chunks at a time whatever the file's size.
DecipherOutcome DecipherTableFile(const std::string& path, std::string_view key,
                                  const std::function<bool(std::string_view)>& sink);

}  // namespace vn

#endif  // VN_REFDATA_TABLEFILES_H_
