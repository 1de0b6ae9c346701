#include "refdata/tablefilewriter.h"

#include <algorithm>
#include <cstring>

namespace vn {

TableFileWriter::TableFileWriter() : cipher_(std::make_unique<Blowfish>()) {}

TableFileWriter::~TableFileWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TableFileWriter::Open(const std::string& path, std::string_view key) {
  if (file_ != nullptr) return false;
  cipher_->SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  file_ = std::fopen(path.c_str(), "wb");
  failed_ = file_ == nullptr;
  addedLineFeed_ = false;
  last_ = '\n';
  used_ = 0;
  return !failed_;
}

bool TableFileWriter::Flush(std::size_t bytes) {
  // `bytes` is a whole number of blocks.
  cipher_->EncipherBlocks(buffer_, bytes / Blowfish::kBlockSize);
  if (std::fwrite(buffer_, 1, bytes, file_) != bytes) failed_ = true;
  used_ = 0;
  return !failed_;
}

bool TableFileWriter::Write(std::string_view text) {
  if (failed_ || file_ == nullptr) return false;
  if (text.empty()) return true;
  last_ = static_cast<uint8_t>(text.back());
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
    if (used_ == sizeof buffer_ && !Flush(used_)) return false;
  }
  return true;
}

bool TableFileWriter::Finish() {
  if (file_ == nullptr) return false;
  if (!failed_ && last_ != '\n') {
    addedLineFeed_ = true;
    Write("\n");
  }
  if (!failed_) {
    std::size_t padded = (used_ + Blowfish::kBlockSize - 1) / Blowfish::kBlockSize * Blowfish::kBlockSize;
    std::memset(buffer_ + used_, 0, padded - used_);
    Flush(padded);
  }
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

bool WriteTableFile(const std::string& path, std::string_view key, std::string_view text) {
  TableFileWriter writer;
  if (!writer.Open(path, key) || !writer.Write(text)) return false;
  return writer.Finish();
}

}  // namespace vn
