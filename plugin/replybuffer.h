// The output stream that replies and the schema are written to: a bounded
// window over the host's buffer that still counts every byte, so that the
// host learns the length a complete reply needs.
#ifndef VN_PLUGIN_REPLYBUFFER_H_
#define VN_PLUGIN_REPLYBUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "model/text.h"

namespace vn {

// Contract:
//  - Put stores a byte only while the position is below the capacity and
//    advances the position in every case.
//  - Flush (called by the JSON writer when the root value closes) terminates
//    the text once: a NUL at the position when there is room (the position
//    then counts it), otherwise a NUL in the buffer's last byte (the
//    position stays, so it is at least the capacity).
//  - A null buffer is a buffer of capacity 0: nothing is ever stored.
//  - Never allocates; usable as the output stream of a RapidJSON Writer.
class ReplyBuffer {
 public:
  using Ch = char;

  ReplyBuffer(char* buffer, std::size_t capacity)
      : buffer_(buffer), capacity_(buffer == nullptr ? 0 : capacity) {}
  ReplyBuffer(const ReplyBuffer&) = delete;
  ReplyBuffer& operator=(const ReplyBuffer&) = delete;

  void Put(char c) {
    if (position_ < capacity_) buffer_[position_] = c;
    ++position_;
  }

  // Put of each of the `length` bytes at `text`, in one piece.
  void Write(const char* text, std::size_t length) {
    if (position_ < capacity_ && length > 0) {
      const uint64_t room = capacity_ - position_;
      std::memcpy(buffer_ + position_, text, length < room ? length : static_cast<std::size_t>(room));
    }
    position_ += length;
  }

  // A quote, the `length` bytes at `text` and a quote, as Put and Write
  // would write them; at once when they fit.
  void WriteQuoted(const char* text, std::size_t length) {
    if (position_ + length + 2 <= capacity_) {
      char* out = buffer_ + position_;
      out[0] = '"';
      CopyShortText(out + 1, text, length);
      out[length + 1] = '"';
      position_ += length + 2;
      return;
    }
    Put('"');
    Write(text, length);
    Put('"');
  }

  // Where `bytes` more can be stored at once: the position in the buffer
  // when they fit below the capacity, else null. Advance then counts the
  // bytes stored there.
  char* Room(std::size_t bytes) { return position_ + bytes <= capacity_ ? buffer_ + position_ : nullptr; }
  void Advance(std::size_t bytes) { position_ += bytes; }

  void Flush() {
    if (terminated_) return;
    terminated_ = true;
    if (position_ < capacity_) {
      buffer_[position_++] = '\0';
    } else if (capacity_ > 0) {
      buffer_[capacity_ - 1] = '\0';
    }
  }

  // True once nothing more can be stored: only the length still grows.
  bool Full() const { return position_ >= capacity_; }

  // Counts `bytes` that would have been written, once the buffer is full
  // (a part of the reply whose length is already known).
  void Skip(uint64_t bytes) { position_ += bytes; }

  // Starts over on the same buffer (used to answer "{}" after a failure).
  void Reset() {
    position_ = 0;
    terminated_ = false;
  }

  uint64_t Position() const { return position_; }

  // The longest text whose length the exports can state: the host retries
  // with a buffer of the result plus one byte, which must not wrap.
  static constexpr uint64_t kMaxStatable = std::numeric_limits<unsigned int>::max() - 1;
  bool BeyondStatable() const { return position_ > kMaxStatable; }

  // The position as the exports report it; saturates rather than wraps.
  unsigned int Result() const {
    constexpr uint64_t kMax = std::numeric_limits<unsigned int>::max();
    return position_ > kMax ? static_cast<unsigned int>(kMax) : static_cast<unsigned int>(position_);
  }

 private:
  char* buffer_;
  uint64_t capacity_;
  uint64_t position_ = 0;
  bool terminated_ = false;
};

}  // namespace vn

#endif  // VN_PLUGIN_REPLYBUFFER_H_
