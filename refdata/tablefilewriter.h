// Writes an enciphered table file: the producer side of TableFileReader,
// for the data tools and for test fixtures.
//
// The plain text is enciphered in 8-byte blocks (refdata/blowfish.h). At
// Finish a text that does not end with a line feed gets one, so that the
// padding can never join the last row, and the text is then padded with
// zero bytes (never a line feed) to a whole number of blocks. The padding
// forms one final short row that no table accepts.
#ifndef VN_REFDATA_TABLEFILEWRITER_H_
#define VN_REFDATA_TABLEFILEWRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "refdata/blowfish.h"

namespace vn {

class TableFileWriter {
 public:
  TableFileWriter();
  ~TableFileWriter();  // closes without finishing: the file is left incomplete
  TableFileWriter(const TableFileWriter&) = delete;
  TableFileWriter& operator=(const TableFileWriter&) = delete;

  // Creates (or truncates) `path` and keys the cipher. False when the file
  // cannot be created.
  bool Open(const std::string& path, std::string_view key);

  // Appends plain text. False once writing has failed.
  bool Write(std::string_view text);

  // Ends the text with a line feed where needed, pads, writes the last
  // blocks and closes the file. False when anything failed.
  bool Finish();

  // True when Finish had to add the final line feed.
  bool AddedLineFeed() const { return addedLineFeed_; }

 private:
  bool Flush(std::size_t bytes);

  std::unique_ptr<Blowfish> cipher_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool addedLineFeed_ = false;
  uint8_t last_ = '\n';  // last plain byte written; an empty text needs no line feed
  std::size_t used_ = 0;
  uint8_t buffer_[4096] = {};
};

// Enciphers a whole plain text into `path`, as TableFileWriter does.
bool WriteTableFile(const std::string& path, std::string_view key, std::string_view text);

}  // namespace vn

#endif  // VN_REFDATA_TABLEFILEWRITER_H_
