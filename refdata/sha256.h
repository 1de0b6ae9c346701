// SHA-256, for the fingerprint of a data set (refdata/fingerprint.h): a
// digest that tells two sets of tables apart whatever key enciphered them.
// Not used on the grouping path.
#ifndef VN_REFDATA_SHA256_H_
#define VN_REFDATA_SHA256_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vn {

using Sha256Digest = std::array<uint8_t, 32>;

// Incremental: Update any number of times, then Finish once (the object is
// then spent).
class Sha256 {
 public:
  // Which rounds compress the blocks: the processor's SHA instructions where
  // it has them, else the portable ones (kFastest); or the portable ones
  // everywhere (kPortable), so that tests hold the two against each other.
  enum class Rounds { kFastest, kPortable };

  explicit Sha256(Rounds rounds = Rounds::kFastest);
  void Update(const void* data, std::size_t size);
  void Update(std::string_view text) { Update(text.data(), text.size()); }
  Sha256Digest Finish();

 private:
  void Compress(const uint8_t* block);
  // `count` blocks of 64 bytes: with the processor's SHA instructions where
  // it has them, else one by one with Compress.
  void CompressBlocks(const uint8_t* blocks, std::size_t count);

  uint32_t state_[8];
  uint64_t length_ = 0;  // bytes hashed so far
  uint8_t buffer_[64] = {};
  std::size_t used_ = 0;
  bool portable_ = false;  // the portable rounds even where the instructions are
};

Sha256Digest Sha256Of(std::string_view text);

// Lower-case hexadecimal, 64 characters.
std::string DigestHex(const Sha256Digest& digest);

}  // namespace vn

#endif  // VN_REFDATA_SHA256_H_
