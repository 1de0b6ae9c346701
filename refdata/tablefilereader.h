// Streams one enciphered table file row by row.
//
// A table file is a sequence of 8-byte Blowfish blocks (ECB, see
// refdata/blowfish.h) of a comma-separated text: rows end with a line feed
// (a carriage return is an ordinary byte), fields are separated by the
// delimiter, and the quote character toggles a quoted state in which the
// delimiter and the line feed are ordinary bytes; quotes themselves are
// dropped and there is no escape (two adjacent quotes simply vanish).
// Nothing is trimmed or converted.
//
// Streaming, the reader holds one 4096-byte chunk of the file at a time,
// deciphered in place; rows of any length are built across chunk
// boundaries, and the whole file is never in memory. It can read the same
// rows from a DecipheredFile instead, a whole file deciphered beforehand
// (so that several files can be deciphered at once while loading). A row keeps at most kMaxFieldsPerRow + 1
// fields, so that a file of nothing but delimiters costs no more memory
// than its own bytes.
#ifndef VN_REFDATA_TABLEFILEREADER_H_
#define VN_REFDATA_TABLEFILEREADER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "refdata/blowfish.h"

namespace vn {

struct TableReadOptions {
  bool SkipFirstLine = false;  // discard everything up to the first line feed at Open
  char Delimiter = ',';
  char Quote = '"';
};

// Opens `path` for reading in binary mode without locking it against other
// readers or writers. nullptr when it cannot be opened.
std::FILE* OpenSharedForRead(const std::string& path);

// A table file read and deciphered whole, in the reader's 4096-byte chunks
// and exactly as the reader deciphers them when streaming (a last partial
// block included), so that reading rows from it gives what streaming the
// file gives.
struct DecipheredFile {
  std::string Path;
  bool Opened = false;
  bool ReadFailed = false;  // a read error ended the file early
  std::vector<uint8_t> Bytes;
};
DecipheredFile DecipherWholeFile(const std::string& path, std::string_view key);

class TableFileReader {
 public:
  static constexpr std::size_t kChunkSize = 4096;
  // More fields than any table has. A row with more is returned with
  // kMaxFieldsPerRow + 1 fields, the last one cut at its delimiter; the
  // rest of its line is passed over (RowCut tells).
  static constexpr std::size_t kMaxFieldsPerRow = 16;

  TableFileReader();
  ~TableFileReader();
  TableFileReader(const TableFileReader&) = delete;
  TableFileReader& operator=(const TableFileReader&) = delete;

  // Keys the cipher with `key` (its bytes in order, no terminator), opens
  // the file and, with SkipFirstLine, discards the first line however long
  // it is. Returns false when the file cannot be opened or reading it has
  // already failed. A reader is opened once.
  bool Open(const std::string& path, std::string_view key, const TableReadOptions& options);
  // The same over a file deciphered beforehand, which must outlive the
  // reader's use of it.
  bool Open(const DecipheredFile& file, const TableReadOptions& options);
  // The same from the byte `offset` of the file on, which must be the start
  // of a row (the first line is never skipped); the chunks are those of a
  // reading from the start, so that the rows and the end found are too.
  bool Open(const DecipheredFile& file, const TableReadOptions& options, std::size_t offset);

  // Reads the next row and returns its number of fields; 0 at the end of
  // the data (and on every call after it). A last line without a line feed
  // is still a row when its last field is non-empty.
  std::size_t ReadRow();

  // The fields of the last row read, valid until the next ReadRow.
  std::span<const std::string> Row() const { return {fields_.data(), fieldCount_}; }

  // True once a read of the file failed (not at its normal end).
  bool ReadFailed() const { return readFailed_; }
  // True when the last row read had more than kMaxFieldsPerRow + 1 fields.
  bool RowCut() const { return rowCut_; }
  // True once the data has ended with bytes after its last line feed (a
  // final line without one, returned as a row or dropped), or with a
  // header line that never ended.
  bool EndedInsideRow() const { return endedInsideRow_; }
  // True when the file's length is not a whole number of cipher blocks:
  // its last bytes were deciphered with bytes that are not in the file.
  bool EndsInsideBlock() const { return endsInsideBlock_; }

 private:
  // Refills the chunk buffer; false when no byte could be read.
  bool NextChunk();
  void Start(const TableReadOptions& options);
  std::string& NewField();

  std::unique_ptr<Blowfish> cipher_;
  std::FILE* file_ = nullptr;
  const DecipheredFile* source_ = nullptr;  // reading from memory instead
  std::size_t sourceOffset_ = 0;
  const uint8_t* data_ = nullptr;  // the current chunk: chunk_, or a piece of source_
  bool ended_ = false;       // the file gave its last byte (or failed)
  bool readFailed_ = false;
  bool rowCut_ = false;
  bool endedInsideRow_ = false;
  bool endsInsideBlock_ = false;
  std::size_t position_ = 0;
  std::size_t count_ = 0;
  TableReadOptions options_;
  // Field texts are reused from row to row so that their capacity stays.
  std::vector<std::string> fields_;
  std::size_t fieldCount_ = 0;
  uint8_t chunk_[kChunkSize] = {};
};

}  // namespace vn

#endif  // VN_REFDATA_TABLEFILEREADER_H_
