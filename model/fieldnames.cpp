#include "model/fieldnames.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

namespace vn {

uint64_t DrawFieldHashSeed() noexcept {
  // The address of a local varies with the stack's placement, the clock
  // with the start; the random device adds what the platform has, if any.
  uint64_t seed = static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  int local = 0;
  seed ^= static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(&local)) * 0x9E3779B97F4A7C15ull;
  try {
    std::random_device device;
    seed ^= (static_cast<uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No random device: the clock and the address remain.
  }
  return seed;
}

const std::string& KnownFieldText(int number) {
  static const std::string* const texts = [] {
    auto* made = new std::string[kKnownFieldCount];
    for (int i = 0; i < kKnownFieldCount; ++i) made[i].assign(kKnownFields[i].Name);
    return made;
  }();
  return texts[number];
}

}  // namespace vn
