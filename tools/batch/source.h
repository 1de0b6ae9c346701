// Byte sources the batch readers pull from: a buffer held in memory, or a
// file or descriptor read through zlib, which passes plain text through and
// inflates gzip members, so that `.gz` extracts need no step of their own.
#ifndef VN_TOOLS_BATCH_SOURCE_H_
#define VN_TOOLS_BATCH_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vn::batch {

// Contract:
//  - Read() fills up to `size` bytes and returns how many; 0 only at the end
//    of the input or after a read error (then Failed() is true).
//  - Consumed() counts the bytes taken from the underlying file or buffer
//    (compressed bytes for gzip), for an estimate of the time left against
//    Size(); Size() is 0 when the length is not known (a pipe).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  virtual bool Failed() const { return false; }
  virtual uint64_t Consumed() const = 0;
  virtual uint64_t Size() const { return 0; }
};

// A buffer the caller keeps alive for the source's lifetime.
class BufferSource : public ByteSource {
 public:
  explicit BufferSource(std::string_view data) : data_(data) {}
  std::size_t Read(char* buffer, std::size_t size) override;
  uint64_t Consumed() const override { return offset_; }
  uint64_t Size() const override { return data_.size(); }

 private:
  std::string_view data_;
  std::size_t offset_ = 0;
};

// A file (or standard input, for the path "-"), plain or gzip.
class FileSource : public ByteSource {
 public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // False, with the reason in *error, when the file cannot be opened.
  bool Open(const std::string& path, std::string* error);
  std::size_t Read(char* buffer, std::size_t size) override;
  bool Failed() const override { return failed_; }
  uint64_t Consumed() const override;
  uint64_t Size() const override { return size_; }

 private:
  void* file_ = nullptr;  // gzFile
  uint64_t size_ = 0;
  bool failed_ = false;
};

// The read buffer of the readers: keeps the bytes not yet taken,
// [*begin, *end) of `buffer`, at its front and appends the next chunk of
// `source` after them. False at the end of the input (nothing appended).
bool Refill(ByteSource& source, std::string& buffer, std::size_t* begin, std::size_t* end);

}  // namespace vn::batch

#endif  // VN_TOOLS_BATCH_SOURCE_H_
