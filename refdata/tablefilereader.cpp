#include "refdata/tablefilereader.h"

#include <cstring>

#ifdef _WIN32
#include <share.h>
#else
#include <sys/stat.h>
#endif

namespace vn {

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
  DecipheredFile file;
  file.Path = path;
  std::FILE* in = OpenSharedForRead(path);
  if (in == nullptr) return file;
  file.Opened = !std::ferror(in);
  Blowfish cipher;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  if (std::fseek(in, 0, SEEK_END) == 0) {
    const long size = std::ftell(in);
    if (size > 0) file.Bytes.reserve(static_cast<std::size_t>(size));
  }
  std::rewind(in);
  // The chunk buffer is reused as the reader reuses its own: a last partial
  // block is deciphered together with the bytes the previous chunk left.
  uint8_t chunk[TableFileReader::kChunkSize] = {};
  while (file.Opened) {
    std::size_t count = 0;
    bool ended = false;
    while (count < sizeof chunk) {
      const std::size_t got = std::fread(chunk + count, 1, sizeof chunk - count, in);
      count += got;
      if (got == 0) {
        if (std::ferror(in)) file.ReadFailed = true;
        ended = true;
        break;
      }
    }
    if (count > 0) {
      cipher.DecipherBlocks(chunk, (count + Blowfish::kBlockSize - 1) / Blowfish::kBlockSize);
      file.Bytes.insert(file.Bytes.end(), chunk, chunk + count);
    }
    if (ended || count < sizeof chunk) break;
  }
  std::fclose(in);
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
      if (quoted) {
        while (p < end && *p != quote) ++p;
      } else {
        while (p < end && *p != quote && *p != delimiter && *p != '\n') ++p;
      }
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
