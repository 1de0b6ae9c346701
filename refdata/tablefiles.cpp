#include "refdata/tablefiles.h"

#include <algorithm>
#include <cstring>

#include "refdata/blowfish.h"
#include "refdata/tablefilereader.h"

namespace vn {

DecipherOutcome DecipherTableFile(const std::string& path, std::string_view key,
                                  const std::function<bool(std::string_view)>& sink) {
  DecipherOutcome outcome;
  std::FILE* in = OpenSharedForRead(path);
  if (in == nullptr) return outcome;
  outcome.Opened = true;
  Blowfish cipher;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());

  // Each chunk is passed on once the next has been read, so that the
  // padding at the very end can be dropped.
  constexpr std::size_t kChunk = TableFileReader::kChunkSize;
  uint8_t pending[kChunk];
  uint8_t next[kChunk];
  std::size_t pendingCount = 0;
  auto pass = [&](const uint8_t* bytes, std::size_t count) {
    if (count == 0 || outcome.Stopped) return;
    if (!sink(std::string_view(reinterpret_cast<const char*>(bytes), count))) outcome.Stopped = true;
    outcome.TextBytes += count;
  };
  for (;;) {
    std::size_t count = 0;
    while (count < kChunk) {
      std::size_t got = std::fread(next + count, 1, kChunk - count, in);
      if (got == 0) break;
      count += got;
    }
    if (count == 0) break;
    outcome.FileBytes += count;
    // A tail of fewer than 8 bytes cannot be deciphered: it is left out.
    const std::size_t whole = count / Blowfish::kBlockSize * Blowfish::kBlockSize;
    cipher.DecipherBlocks(next, whole / Blowfish::kBlockSize);
    pass(pending, pendingCount);
    std::memcpy(pending, next, whole);
    pendingCount = whole;
    if (count < kChunk || outcome.Stopped) break;
  }
  outcome.ReadFailed = std::ferror(in) != 0;
  std::fclose(in);

  std::size_t keep = pendingCount;
  std::size_t dropped = 0;
  while (keep > 0 && dropped < Blowfish::kBlockSize - 1 && pending[keep - 1] == 0) {
    --keep;
    ++dropped;
  }
  // Zeros count as padding only after a line feed. (A last chunk holds
  // whole blocks, so at least one byte stays before fewer than 8 zeros.)
  const bool afterLineFeed = keep > 0 && pending[keep - 1] == '\n';
  if (dropped > 0 && !afterLineFeed) {
    keep = pendingCount;
    dropped = 0;
  }
  outcome.PaddingBytes = dropped;
  pass(pending, keep);
  outcome.PartialBlock = outcome.FileBytes % Blowfish::kBlockSize != 0;
  return outcome;
}

void TextScan::Add(std::string_view piece) {
  static constexpr uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
  for (char c : piece) {
    const auto byte = static_cast<uint8_t>(c);
    if (bom_ >= 0 && bom_ < 3 && bytes_ == static_cast<uint64_t>(bom_)) bom_ = byte == kMark[bom_] ? bom_ + 1 : -1;
    if (firstBinaryOffset_ < 0 && IsBinaryByte(byte)) {
      firstBinaryOffset_ = static_cast<int64_t>(bytes_);
      firstBinaryRow_ = row_;
      firstBinaryByte_ = byte;
    }
    ++bytes_;
    lastWasLf_ = false;
    if (byte == '"') {
      inQuotes_ = !inQuotes_;
    } else if (byte == '\n' && !inQuotes_) {
      lastWasLf_ = true;
      if (lastWasCr_) {
        ++crRows_;
        if (firstCrRow_ == 0) {
          firstCrRow_ = row_;
        } else if (secondCrRow_ == 0) {
          secondCrRow_ = row_;
        }
      }
      ++row_;
    }
    lastWasCr_ = byte == '\r';
  }
}

void TextNormaliser::Add(std::string_view piece, std::string& out) {
  if (!started_) {
    static constexpr std::string_view kMark = "\xEF\xBB\xBF";
    std::size_t take = std::min(piece.size(), kMark.size() - start_.size());
    start_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    if (start_.size() < kMark.size() && kMark.substr(0, start_.size()) == start_) return;  // wait for more
    started_ = true;
    if (start_ == kMark) {
      bomRemoved_ = true;
    } else {
      Emit(start_, out);
    }
    start_.clear();
  }
  Emit(piece, out);
}

void TextNormaliser::Emit(std::string_view text, std::string& out) {
  for (char c : text) {
    if (heldCr_) {
      heldCr_ = false;
      if (c == '\n') {
        ++crRemoved_;
      } else {
        out += '\r';
      }
    }
    if (c == '\r' && !inQuotes_) {
      heldCr_ = true;
      continue;
    }
    if (c == '"') inQuotes_ = !inQuotes_;
    out += c;
  }
}

void TextNormaliser::Finish(std::string& out) {
  if (!started_) {
    started_ = true;
    Emit(start_, out);
    start_.clear();
  }
  if (heldCr_) {
    heldCr_ = false;
    out += '\r';
  }
}

}  // namespace vn
