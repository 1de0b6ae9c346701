// The six table files of a data folder, and a table file's whole plain
// text for the data tools (deciphering, fingerprints, checks). Loading the
// tables streams rows through TableFileReader instead.
#ifndef VN_REFDATA_TABLEFILES_H_
#define VN_REFDATA_TABLEFILES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "model/trace.h"

namespace vn {

// In load order (the order of LoadReport::Tables).
inline constexpr std::array<const char*, 6> kTableFileNames = {
    TableFileName(TableFile::ValidationLists), TableFileName(TableFile::Lists),
    TableFileName(TableFile::RuleDefs),        TableFileName(TableFile::Triggers),
    TableFileName(TableFile::Combination),     TableFileName(TableFile::Code)};

struct DecipherOutcome {
  bool Opened = false;
  bool ReadFailed = false;     // a read error ended the file early
  bool Stopped = false;        // the sink returned false
  uint64_t FileBytes = 0;      // enciphered bytes read
  uint64_t TextBytes = 0;      // plain bytes passed to the sink
  std::size_t PaddingBytes = 0;  // zero bytes of the closing padding, dropped
  // The file is not a whole number of 8-byte blocks: it was cut short or
  // damaged, and its last FileBytes % 8 bytes, which cannot be deciphered,
  // are left out of the text.
  bool PartialBlock = false;

  bool Complete() const { return Opened && !ReadFailed && !Stopped; }
};

// Deciphers the table file `path` with `key` and passes its plain text to
// `sink` in pieces, in order, without the padding that closes it (zero
// bytes after the last line feed, fewer than a block; TableFileWriter adds
// them). Holds two 4096-byte chunks at a time whatever the file's size.
DecipherOutcome DecipherTableFile(const std::string& path, std::string_view key,
                                  const std::function<bool(std::string_view)>& sink);

// What a table's plain text holds that changes values or shows it is no
// text at all, gathered over its pieces in order. Rows are counted as the
// reader counts them: a line feed inside quotes does not end a row.
class TextScan {
 public:
  void Add(std::string_view piece);

  // The text starts with the UTF-8 byte-order mark EF BB BF, which would
  // become part of the first field.
  bool ByteOrderMark() const { return bom_ == 3; }
  // Rows whose line feed follows a carriage return (the carriage return
  // would end their last field), and the first of them (1-based).
  int64_t CarriageReturnRows() const { return crRows_; }
  int64_t FirstCarriageReturnRow() const { return firstCrRow_; }
  // The same, leaving out row 1 (for tables whose first line is a header).
  int64_t CarriageReturnRowsAfterFirst() const { return crRows_ - (firstCrRow_ == 1 ? 1 : 0); }
  int64_t FirstCarriageReturnRowAfterFirst() const { return firstCrRow_ == 1 ? secondCrRow_ : firstCrRow_; }

  // Text holds no control bytes other than tab, line feed and carriage
  // return; deciphering with a wrong key, or anything enciphered or binary,
  // gives them within a few bytes.
  bool IsText() const { return firstBinaryOffset_ < 0; }
  int64_t FirstBinaryOffset() const { return firstBinaryOffset_; }  // 0-based; -1 when text
  int64_t FirstBinaryRow() const { return firstBinaryRow_; }
  uint8_t FirstBinaryByte() const { return firstBinaryByte_; }

  uint64_t Bytes() const { return bytes_; }
  // Rows in the text, a last one without its line feed included.
  int64_t RowCount() const { return bytes_ == 0 ? 0 : row_ - (lastWasLf_ ? 1 : 0); }

 private:
  uint64_t bytes_ = 0;
  int bom_ = 0;  // bytes of the mark matched so far at the start; -1 when it cannot match
  bool inQuotes_ = false;
  bool lastWasCr_ = false;
  bool lastWasLf_ = false;  // the last byte ended a row
  int64_t row_ = 1;
  int64_t crRows_ = 0;
  int64_t firstCrRow_ = 0;
  int64_t secondCrRow_ = 0;
  int64_t firstBinaryOffset_ = -1;
  int64_t firstBinaryRow_ = 0;
  uint8_t firstBinaryByte_ = 0;
};

// Strips what TextScan reports as changing values: a byte-order mark at
// the start and the carriage return of every CR LF line end (a carriage
// return anywhere else, or inside quotes, stays). Works over pieces in order;
// a carriage return at the end of a piece waits for the next.
class TextNormaliser {
 public:
  // Appends the normalised form of `piece` to `out`.
  void Add(std::string_view piece, std::string& out);
  // Appends what is still held back (a last carriage return).
  void Finish(std::string& out);

  bool RemovedByteOrderMark() const { return bomRemoved_; }
  int64_t RemovedCarriageReturns() const { return crRemoved_; }

 private:
  std::string start_;      // the first bytes while they may still be a byte-order mark
  bool started_ = false;   // past the start
  bool bomRemoved_ = false;
  bool inQuotes_ = false;
  bool heldCr_ = false;    // a carriage return not yet written
  int64_t crRemoved_ = 0;
  void Emit(std::string_view text, std::string& out);
};

// True for bytes that no table text holds: control bytes other than tab,
// line feed and carriage return.
constexpr bool IsBinaryByte(uint8_t byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F;
}

}  // namespace vn

#endif  // VN_REFDATA_TABLEFILES_H_
