#include "refdata/tablefilereader.h"

#include <algorithm>
#include <cstring>
#include <future>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef _WIN32
#include <share.h>
#else
#include <sys/stat.h>
#endif

namespace vn {
namespace {

// The first byte in [p, end) equal to a, b or c; end when there is none.
// Sixteen bytes at a time where the processor allows, never reading past
// end.
const uint8_t* FindAny(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b, uint8_t c) {
#if defined(__SSE2__)
  const __m128i wantA = _mm_set1_epi8(static_cast<char>(a));
  const __m128i wantB = _mm_set1_epi8(static_cast<char>(b));
  const __m128i wantC = _mm_set1_epi8(static_cast<char>(c));
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, wantA), _mm_cmpeq_epi8(bytes, wantB)),
                                      _mm_cmpeq_epi8(bytes, wantC));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end && *p != a && *p != b && *p != c) ++p;
  return p;
}

}  // namespace

std::FILE* OpenSharedForRead(const std::string& path) {
#ifdef _WIN32
  return _fsopen(path.c_str(), "rb", _SH_DENYNO);
#else
  // POSIX stdio takes no locks: other readers and writers are never kept out.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // A folder opens for reading here but is no table file.
  struct stat info;
  if (file != nullptr && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
    std::fclose(file);
    return nullptr;
  }
  return file;
#endif
}

DecipheredFile DecipherWholeFile(const std::string& path, std::string_view key) {
  constexpr std::size_t kChunk = TableFileReader::kChunkSize;
  constexpr std::size_t kBlock = Blowfish::kBlockSize;
  DecipheredFile file;
  file.Path = path;
  std::FILE* in = OpenSharedForRead(path);
  if (in == nullptr) return file;
  file.Opened = !std::ferror(in);
  std::vector<uint8_t>& bytes = file.Bytes;
  if (std::fseek(in, 0, SEEK_END) == 0) {
    const long size = std::ftell(in);
    if (size > 0) bytes.reserve(static_cast<std::size_t>(size) + kChunk);
  }
  std::rewind(in);
  // Read in the reader's chunks: every chunk is whole but the last.
  while (file.Opened) {
    const std::size_t start = bytes.size();
    bytes.resize(start + kChunk);
    std::size_t count = 0;
    bool ended = false;
    while (count < kChunk) {
      const std::size_t got = std::fread(bytes.data() + start + count, 1, kChunk - count, in);
      count += got;
      if (got == 0) {
        if (std::ferror(in)) file.ReadFailed = true;
        ended = true;
        break;
      }
    }
    bytes.resize(start + count);
    if (ended || count < kChunk) break;
  }
  std::fclose(in);

  Blowfish cipher;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  // ECB: the whole blocks are deciphered in slices at once, a large file on
  // several threads.
  const std::size_t whole = bytes.size() / kBlock * kBlock;
  constexpr std::size_t kLeastSlice = 64 * kChunk;
  const std::size_t slices = std::min<std::size_t>(4, std::max<std::size_t>(1, whole / kLeastSlice));
  const std::size_t sliceBytes = (whole / slices + kChunk - 1) / kChunk * kChunk;
  std::vector<std::future<void>> others;
  for (std::size_t from = sliceBytes; from < whole; from += sliceBytes) {
    const std::size_t length = std::min(sliceBytes, whole - from);
    others.push_back(std::async(std::launch::async | std::launch::deferred, [&cipher, &bytes, from, length] {
      cipher.DecipherBlocks(bytes.data() + from, length / kBlock);
    }));
  }
  cipher.DecipherBlocks(bytes.data(), std::min(sliceBytes, whole) / kBlock);
  for (std::future<void>& other : others) other.get();

  // A last partial block is deciphered as the reader deciphers it: with
  // the bytes its chunk buffer still holds beyond the file's end, those of
  // the chunk before at the same places (zeros in a first chunk).
  if (const std::size_t tail = bytes.size() - whole; tail != 0) {
    const std::size_t chunkStart = bytes.size() / kChunk * kChunk;
    uint8_t block[kBlock] = {};
    std::memcpy(block, bytes.data() + whole, tail);
    if (chunkStart >= kChunk) {
      std::memcpy(block + tail, bytes.data() + (whole - kChunk) + tail, kBlock - tail);
    }
    cipher.DecipherBlocks(block, 1);
    std::memcpy(bytes.data() + whole, block, tail);
  }
  return file;
}

TableFileReader::TableFileReader() : cipher_(std::make_unique<Blowfish>()) {}

TableFileReader::~TableFileReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TableFileReader::Open(const std::string& path, std::string_view key,
                           const TableReadOptions& options) {
  if (file_ != nullptr || source_ != nullptr) return false;
  cipher_->SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  file_ = OpenSharedForRead(path);
  if (file_ == nullptr || std::ferror(file_)) return false;
  Start(options);
  return true;
}

bool TableFileReader::Open(const DecipheredFile& file, const TableReadOptions& options) {
  if (file_ != nullptr || source_ != nullptr || !file.Opened) return false;
  source_ = &file;
  sourceOffset_ = 0;
  Start(options);
  return true;
}

bool TableFileReader::Open(const DecipheredFile& file, const TableReadOptions& options, std::size_t offset) {
  if (file_ != nullptr || source_ != nullptr || !file.Opened || offset > file.Bytes.size()) return false;
  source_ = &file;
  sourceOffset_ = offset / kChunkSize * kChunkSize;
  TableReadOptions fromRow = options;
  fromRow.SkipFirstLine = false;
  Start(fromRow);
  if (offset % kChunkSize != 0 && NextChunk()) position_ = offset % kChunkSize;
  return true;
}

void TableFileReader::Start(const TableReadOptions& options) {
  options_ = options;
  position_ = 0;
  count_ = 0;
  ended_ = false;
  readFailed_ = false;
  rowCut_ = false;
  endedInsideRow_ = false;
  endsInsideBlock_ = false;
  fieldCount_ = 0;
  if (options_.SkipFirstLine) {
    // The header line may be longer than a chunk: skip to its line feed
    // wherever that is.
    bool found = false;
    while (!found && NextChunk()) {
      const void* lf = std::memchr(data_, '\n', count_);
      if (lf != nullptr) {
        position_ = static_cast<std::size_t>(static_cast<const uint8_t*>(lf) - data_) + 1;
        found = true;
      } else {
        position_ = count_;
      }
    }
    if (!found && !readFailed_) endedInsideRow_ = true;
  }
}

bool TableFileReader::NextChunk() {
  position_ = 0;
  count_ = 0;
  if (ended_) return false;
  if (source_ != nullptr) {
    // The same chunks as streaming gives, already deciphered.
    const std::size_t left = source_->Bytes.size() - sourceOffset_;
    count_ = left < kChunkSize ? left : kChunkSize;
    data_ = source_->Bytes.data() + sourceOffset_;
    sourceOffset_ += count_;
    if (count_ < kChunkSize) {
      ended_ = true;
      readFailed_ = source_->ReadFailed;
    }
    if (count_ % Blowfish::kBlockSize != 0) endsInsideBlock_ = true;
    return count_ != 0;
  }
  if (file_ == nullptr) return false;
  data_ = chunk_;
  // Fill the whole chunk unless the file ends (or fails) first, so that a
  // short chunk always means the end of the data.
  while (count_ < kChunkSize) {
    std::size_t got = std::fread(chunk_ + count_, 1, kChunkSize - count_, file_);
    count_ += got;
    if (got == 0) {
      if (std::ferror(file_)) readFailed_ = true;
      ended_ = true;
      break;
    }
  }
  if (count_ < kChunkSize) ended_ = true;
  if (count_ % Blowfish::kBlockSize != 0) endsInsideBlock_ = true;
  if (count_ == 0) return false;
  // Whole blocks only: a tail of fewer than 8 bytes is deciphered together
  // with whatever the buffer holds beyond it, and never read as text.
  cipher_->DecipherBlocks(chunk_, (count_ + Blowfish::kBlockSize - 1) / Blowfish::kBlockSize);
  return true;
}

std::string& TableFileReader::NewField() {
  if (fieldCount_ == fields_.size()) fields_.emplace_back();
  std::string& field = fields_[fieldCount_++];
  field.clear();
  return field;
}

std::size_t TableFileReader::ReadRow() {
  fieldCount_ = 0;
  rowCut_ = false;
  std::string* field = &NewField();
  bool quoted = false;
  bool anyByte = false;  // the row has begun: the data cannot end cleanly before its line feed
  const uint8_t quote = static_cast<uint8_t>(options_.Quote);
  const uint8_t delimiter = static_cast<uint8_t>(options_.Delimiter);
  for (;;) {
    if (position_ >= count_ && !NextChunk()) break;
    const uint8_t* p = data_ + position_;
    const uint8_t* end = data_ + count_;
    anyByte = true;
    while (p < end) {
      // Copy the run of ordinary bytes up to the next byte that matters.
      const uint8_t* run = p;
      p = quoted ? FindAny(p, end, quote, quote, quote) : FindAny(p, end, quote, delimiter, '\n');
      if (!rowCut_) field->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      if (p == end) break;
      const uint8_t c = *p++;
      if (c == quote) {
        quoted = !quoted;
      } else if (c == delimiter) {
        if (fieldCount_ <= kMaxFieldsPerRow) {
          field = &NewField();
        } else {
          rowCut_ = true;  // the rest of the line is passed over
        }
      } else {  // line feed outside quotes
        position_ = static_cast<std::size_t>(p - data_);
        return fieldCount_;
      }
    }
    position_ = count_;
  }
  // The data has ended: a last line without a line feed counts only when
  // its last field holds something.
  if (anyByte) endedInsideRow_ = true;
  if (field->empty()) fieldCount_ = 0;
  return fieldCount_;
}

}  // namespace vn
