#include "refdata/blowfish.h"

#include <cstring>

namespace vn {
namespace {

#include "refdata/blowfishpi.inc"

inline uint32_t LoadLittle(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreLittle(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

void WipeMemory(void* data, std::size_t size) noexcept {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

Blowfish::~Blowfish() {
  WipeMemory(p_, sizeof p_);
  WipeMemory(s_, sizeof s_);
}

Blowfish::Blowfish() {
  std::memcpy(p_, kInitialP, sizeof p_);
  std::memcpy(s_[0], kInitialS0, sizeof s_[0]);
  std::memcpy(s_[1], kInitialS1, sizeof s_[1]);
  std::memcpy(s_[2], kInitialS2, sizeof s_[2]);
  std::memcpy(s_[3], kInitialS3, sizeof s_[3]);
}

void Blowfish::SetKey(const uint8_t* key, std::size_t length) {
  std::memcpy(p_, kInitialP, sizeof p_);
  std::memcpy(s_[0], kInitialS0, sizeof s_[0]);
  std::memcpy(s_[1], kInitialS1, sizeof s_[1]);
  std::memcpy(s_[2], kInitialS2, sizeof s_[2]);
  std::memcpy(s_[3], kInitialS3, sizeof s_[3]);

  if (length > 0) {
    std::size_t k = 0;
    for (uint32_t& entry : p_) {
      uint32_t word = 0;
      for (int i = 0; i < 4; ++i) {
        word = word << 8 | key[k];
        k = k + 1 == length ? 0 : k + 1;
      }
      entry ^= word;
    }
  }

  uint32_t left = 0;
  uint32_t right = 0;
  for (int i = 0; i < 18; i += 2) {
    Encipher(&left, &right);
    p_[i] = left;
    p_[i + 1] = right;
  }
  for (auto& box : s_) {
    for (int i = 0; i < 256; i += 2) {
      Encipher(&left, &right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

void Blowfish::Encipher(uint32_t* left, uint32_t* right) const {
  uint32_t l = *left;
  uint32_t r = *right;
  for (int i = 0; i < 16; i += 2) {
    l ^= p_[i];
    r ^= F(l);
    r ^= p_[i + 1];
    l ^= F(r);
  }
  *left = r ^ p_[17];
  *right = l ^ p_[16];
}

void Blowfish::Decipher(uint32_t* left, uint32_t* right) const {
  uint32_t l = *left;
  uint32_t r = *right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= p_[i];
    r ^= F(l);
    r ^= p_[i - 1];
    l ^= F(r);
  }
  *left = r ^ p_[0];
  *right = l ^ p_[1];
}

void Blowfish::EncipherBlocks(uint8_t* data, std::size_t blocks) const {
  for (std::size_t b = 0; b < blocks; ++b, data += kBlockSize) {
    uint32_t l = LoadLittle(data);
    uint32_t r = LoadLittle(data + 4);
    Encipher(&l, &r);
    StoreLittle(data, l);
    StoreLittle(data + 4, r);
  }
}

void Blowfish::DecipherBlocks(uint8_t* data, std::size_t blocks) const {
  // Four blocks at a time: each block's rounds form one long chain of
  // dependent table loads, and four chains side by side keep the
  // processor's load ports busy.
  constexpr std::size_t kWays = 4;
  for (; blocks >= kWays; blocks -= kWays, data += kWays * kBlockSize) {
    uint32_t l[kWays];
    uint32_t r[kWays];
    for (std::size_t w = 0; w < kWays; ++w) {
      l[w] = LoadLittle(data + w * kBlockSize);
      r[w] = LoadLittle(data + w * kBlockSize + 4);
    }
    for (int i = 17; i > 1; i -= 2) {
      for (std::size_t w = 0; w < kWays; ++w) {
        l[w] ^= p_[i];
        r[w] ^= F(l[w]);
        r[w] ^= p_[i - 1];
        l[w] ^= F(r[w]);
      }
    }
    for (std::size_t w = 0; w < kWays; ++w) {
      StoreLittle(data + w * kBlockSize, r[w] ^ p_[0]);
      StoreLittle(data + w * kBlockSize + 4, l[w] ^ p_[1]);
    }
  }
  for (std::size_t b = 0; b < blocks; ++b, data += kBlockSize) {
    uint32_t l = LoadLittle(data);
    uint32_t r = LoadLittle(data + 4);
    Decipher(&l, &r);
    StoreLittle(data, l);
    StoreLittle(data + 4, r);
  }
}

}  // namespace vn
