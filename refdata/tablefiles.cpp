#include "refdata/tablefiles.h"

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
    std::memset(next + count, 0, kChunk - count);
    cipher.DecipherBlocks(next, (count + Blowfish::kBlockSize - 1) / Blowfish::kBlockSize);
    pass(pending, pendingCount);
    std::memcpy(pending, next, count);
    pendingCount = count;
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
  // Zeros count as padding only after a line feed (or as the whole text).
  bool afterLineFeed = keep == 0 ? outcome.FileBytes == pendingCount : pending[keep - 1] == '\n';
  if (dropped > 0 && !afterLineFeed) {
    keep = pendingCount;
    dropped = 0;
  }
  outcome.PaddingBytes = dropped;
  pass(pending, keep);
  outcome.PartialBlock = outcome.FileBytes % Blowfish::kBlockSize != 0;
  return outcome;
}

}  // namespace vn
