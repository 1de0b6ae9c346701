#include "tools/batch/source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <zlib.h>

namespace vn::batch {

std::size_t BufferSource::Read(char* buffer, std::size_t size) {
  std::size_t n = std::min(size, data_.size() - offset_);
  std::memcpy(buffer, data_.data() + offset_, n);
  offset_ += n;
  return n;
}

FileSource::~FileSource() {
  if (file_ != nullptr) gzclose(static_cast<gzFile>(file_));
}

bool FileSource::Open(const std::string& path, std::string* error) {
  int fd = path == "-" ? ::dup(0) : -1;
  gzFile file = path == "-" ? gzdopen(fd, "rb") : gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = errno != 0 ? std::strerror(errno) : "cannot open";
    return false;
  }
  gzbuffer(file, 256 * 1024);
  struct stat info;
  if (path != "-" && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    size_ = static_cast<uint64_t>(info.st_size);
  }
  file_ = file;
  return true;
}

std::size_t FileSource::Read(char* buffer, std::size_t size) {
  if (file_ == nullptr || failed_) return 0;
  int n = gzread(static_cast<gzFile>(file_), buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
  if (n < 0) {
    failed_ = true;
    return 0;
  }
  if (n == 0) {
    int code = Z_OK;
    gzerror(static_cast<gzFile>(file_), &code);
    if (code != Z_OK) failed_ = true;  // Z_BUF_ERROR too: a gzip member cut short
  }
  return static_cast<std::size_t>(n);
}

uint64_t FileSource::Consumed() const {
  if (file_ == nullptr) return 0;
  long offset = gzoffset(static_cast<gzFile>(file_));
  return offset < 0 ? 0 : static_cast<uint64_t>(offset);
}

bool Refill(ByteSource& source, std::string& buffer, std::size_t* begin, std::size_t* end) {
  if (*begin > 0) {
    buffer.erase(0, *begin);
    *end -= *begin;
    *begin = 0;
  }
  constexpr std::size_t kChunk = 256 * 1024;
  if (buffer.size() < *end + kChunk) buffer.resize(*end + kChunk);
  std::size_t n = source.Read(buffer.data() + *end, kChunk);
  *end += n;
  return n > 0;
}

}  // namespace vn::batch
