#include "model/fieldnames.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>

namespace vn {
namespace {

// The numbers of the known names by hash: open addressing with linear
// probing, at most a third full, so that a name the table lacks stops at
// an empty slot within a step or two. Each slot holds the name's hash and
// its number + 1 (0 for an empty slot).
class KnownFieldIndex {
 public:
  KnownFieldIndex() {
    for (int number = 0; number < kKnownFieldCount; ++number) {
      const uint32_t hash = FieldNameHash(kKnownFields[number].Name);
      std::size_t slot = hash & kMask;
      while (slots_[slot].Number != 0) slot = (slot + 1) & kMask;
      slots_[slot] = Slot{hash, static_cast<uint16_t>(number + 1)};
    }
  }

  int Find(std::string_view name, uint32_t hash) const noexcept {
    for (std::size_t slot = hash & kMask;; slot = (slot + 1) & kMask) {
      const Slot& held = slots_[slot];
      if (held.Number == 0) return -1;
      if (held.Hash == hash && EqualText(kKnownFields[held.Number - 1].Name, name)) return held.Number - 1;
    }
  }

 private:
  static constexpr std::size_t kSlots = 512;
  static_assert(kSlots >= 3 * static_cast<std::size_t>(kKnownFieldCount), "the index stays a third full");
  static constexpr std::size_t kMask = kSlots - 1;
  struct Slot {
    uint32_t Hash = 0;
    uint16_t Number = 0;
  };
  std::array<Slot, kSlots> slots_{};
};

const KnownFieldIndex& Index() {
  static const KnownFieldIndex* const index = new KnownFieldIndex();  // never freed: used up to exit
  return *index;
}

// Built while the library loads, before any export can run.
[[maybe_unused]] const KnownFieldIndex& kIndexAtLoad = Index();

}  // namespace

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

int FieldNumberOf(std::string_view name, uint32_t hash) noexcept { return Index().Find(name, hash); }

const std::string& KnownFieldText(int number) {
  static const std::string* const texts = [] {
    auto* made = new std::string[kKnownFieldCount];
    for (int i = 0; i < kKnownFieldCount; ++i) made[i].assign(kKnownFields[i].Name);
    return made;
  }();
  return texts[number];
}

}  // namespace vn
