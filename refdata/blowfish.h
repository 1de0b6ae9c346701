// The Blowfish block cipher (64-bit blocks, 16 rounds, keys of 1 to 56
// bytes and beyond), used to encipher the reference-data table files.
//
// The cipher itself is exactly the published algorithm. The table files
// differ from the published byte convention only in how a block's 8 bytes
// become the two 32-bit halves: bytes 0-3 form the left half and bytes 4-7
// the right half, each read least significant byte first (and written back
// the same way). EncipherBlocks/DecipherBlocks use that file convention;
// Encipher/Decipher work on the two halves directly.
#ifndef VN_REFDATA_BLOWFISH_H_
#define VN_REFDATA_BLOWFISH_H_

#include <cstddef>
#include <cstdint>

namespace vn {

// Overwrites `size` bytes with zeros in a way the compiler cannot drop as a
// dead store: for key material about to be released.
void WipeMemory(void* data, std::size_t size) noexcept;

class Blowfish {
 public:
  static constexpr std::size_t kBlockSize = 8;

  // The initial state (pi's digits) with no key mixed in; call SetKey.
  Blowfish();
  // The key schedule is enough to decipher the tables: it is wiped, so that
  // it does not stay readable in freed memory.
  ~Blowfish();
  Blowfish(const Blowfish&) = default;
  Blowfish& operator=(const Blowfish&) = default;

  // Runs the key schedule. Key bytes are unsigned and used cyclically; an
  // empty key leaves the P-array unmixed (defined, though never wanted).
  void SetKey(const uint8_t* key, std::size_t length);

  void Encipher(uint32_t* left, uint32_t* right) const;
  void Decipher(uint32_t* left, uint32_t* right) const;

  // In place over `blocks` whole 8-byte blocks in the table-file convention.
  void EncipherBlocks(uint8_t* data, std::size_t blocks) const;
  void DecipherBlocks(uint8_t* data, std::size_t blocks) const;

 private:
  uint32_t F(uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
  }

  uint32_t p_[18];
  uint32_t s_[4][256];
};

}  // namespace vn

#endif  // VN_REFDATA_BLOWFISH_H_
