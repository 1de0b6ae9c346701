#include "tools/batch/csv.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vn::batch {

char DetectDelimiter(std::string_view headerLine) {
  std::array<std::size_t, kCsvDelimiters.size()> counts{};
  bool quoted = false;
  for (char c : headerLine) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    std::size_t which = kCsvDelimiters.find(c);
    if (which != std::string_view::npos) ++counts[which];
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < counts.size(); ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  return counts[best] == 0 ? ',' : kCsvDelimiters[best];
}

CsvReader::CsvReader(ByteSource& source, char delimiter) : source_(&source), delimiter_(delimiter) {}

CsvReader::CsvReader(std::string_view text, char delimiter)
    : source_(nullptr), delimiter_(delimiter), buffer_(text), end_(text.size()), atEnd_(true) {}

bool CsvReader::Fill() {
  if (atEnd_ || source_ == nullptr) return false;
  atEnd_ = !Refill(*source_, buffer_, &position_, &end_);
  return !atEnd_;
}

int CsvReader::Peek() {
  if (position_ == end_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[position_]);
}

void CsvReader::Start() {
  {
    started_ = true;
    // The byte-order mark, and the first line for the separator: read far
    // enough to hold both.
    while (end_ - position_ < 3 && Fill()) {
    }
    if (end_ - position_ >= 3 && std::memcmp(buffer_.data() + position_, "\xEF\xBB\xBF", 3) == 0) position_ += 3;
    if (delimiter_ == 0) {
      const void* feed;
      while ((feed = std::memchr(buffer_.data() + position_, '\n', end_ - position_)) == nullptr && Fill()) {
      }
      std::size_t length = feed == nullptr ? end_ - position_
                                           : static_cast<std::size_t>(static_cast<const char*>(feed) -
                                                                      (buffer_.data() + position_));
      delimiter_ = DetectDelimiter(std::string_view(buffer_.data() + position_, length));
    }
  }
}

bool CsvReader::SkipBlankLines() {
  for (;;) {
    // Skip blank lines.
    int c = Peek();
    if (c < 0) return false;
    if (c == '\n') {
      ++position_;
      ++line_;
      continue;
    }
    if (c == '\r' && (position_ + 1 < end_ || Fill()) && buffer_[position_ + 1] == '\n') {
      position_ += 2;
      ++line_;
      continue;
    }
    return true;
  }
}

bool CsvReader::Next(CsvRow* row) {
  if (!started_) Start();
  row->Cells.clear();
  row->Cells.reserve(widest_);  // rows are handed on whole: no growing cell by cell
  row->Unterminated = false;
  if (!SkipBlankLines()) return false;
  row->Line = line_;
  endedByFeed_ = false;
  std::string cell;
  for (;;) {
    // One cell.
    cell.clear();
    int c = Peek();
    std::size_t spaces = 0;
    while (c == ' ' && delimiter_ != ' ') {
      cell.push_back(' ');
      ++spaces;
      ++position_;
      c = Peek();
    }
    if (c == '"') {
      cell.clear();
      ++position_;
      for (;;) {
        c = Peek();
        if (c < 0) {
          row->Unterminated = true;
          row->Cells.push_back(std::move(cell));
          return true;
        }
        ++position_;
        if (c == '"') {
          if (Peek() == '"') {
            cell.push_back('"');
            ++position_;
            continue;
          }
          break;
        }
        if (c == '\n') ++line_;
        cell.push_back(static_cast<char>(c));
      }
      c = Peek();
    }
    // Unquoted text up to the separator or the line end; scanned in runs.
    for (;;) {
      if (c < 0) break;
      const char* from = buffer_.data() + position_;
      std::size_t available = end_ - position_;
      std::size_t run = 0;
      while (run < available) {
        char k = from[run];
        if (k == delimiter_ || k == '\n') break;
        ++run;
      }
      cell.append(from, run);
      position_ += run;
      if (run < available) break;
      c = Peek();
    }
    c = Peek();
    if (c == delimiter_) {
      ++position_;
      row->Cells.push_back(std::move(cell));
      continue;
    }
    // The line end (or the end of the input).
    if (!cell.empty() && cell.back() == '\r') cell.pop_back();
    row->Cells.push_back(std::move(cell));
    widest_ = std::max(widest_, row->Cells.size());
    if (c == '\n') {
      ++position_;
      ++line_;
      endedByFeed_ = true;
    }
    return true;
  }
}

bool CsvReader::NextRaw(RawCsvRow* row, std::ptrdiff_t keyColumn) {
  if (!started_) Start();
  row->Text.clear();
  row->Key.clear();
  row->Unterminated = false;
  if (!SkipBlankLines()) return false;
  row->Line = line_;
  endedByFeed_ = false;
  // The cell states of Next, byte by byte over the buffer.
  enum class State { kCellStart, kUnquoted, kQuoted, kQuoteInQuoted };
  State state = State::kCellStart;
  std::ptrdiff_t column = 0;
  bool blank = true;
  bool ended = false;
  while (!ended) {
    if (position_ == end_ && !Fill()) {
      row->Unterminated = state == State::kQuoted;
      break;
    }
    const char* p = buffer_.data() + position_;
    const std::size_t n = end_ - position_;
    std::size_t i = 0;
    for (; i < n; ++i) {
      const char c = p[i];
      const bool key = column == keyColumn;
      if (state == State::kQuoteInQuoted) {
        if (c == '"') {
          if (key) row->Key.push_back('"');
          blank = false;
          state = State::kQuoted;
          continue;
        }
        state = State::kUnquoted;  // the quote closed the cell's quoted part
      }
      if (state == State::kQuoted) {
        if (c == '"') {
          state = State::kQuoteInQuoted;
          continue;
        }
        if (c == '\n') ++line_;
        if (key) row->Key.push_back(c);
        if (c != ' ' && c != '\t') blank = false;
        continue;
      }
      if (c == delimiter_) {
        ++column;
        state = State::kCellStart;
        continue;
      }
      if (c == '\n') {
        ++i;
        ended = true;
        break;
      }
      if (state == State::kCellStart) {
        if (c == '"') {
          if (key) row->Key.clear();
          state = State::kQuoted;
          continue;
        }
        if (c != ' ') state = State::kUnquoted;
      }
      if (key) row->Key.push_back(c);
      if (c != ' ' && c != '\t' && c != '\r') blank = false;
    }
    row->Text.append(p, i);
    position_ += i;
  }
  if (ended) {
    ++line_;
    endedByFeed_ = true;
  } else {
    row->Text.push_back('\n');  // a last row without its line end: give it one for the reader after
  }
  if (!row->Key.empty() && row->Key.back() == '\r' && column == keyColumn) row->Key.pop_back();
  row->Blank = blank;
  return true;
}

namespace {

template <typename Text>
void AppendRow(std::span<const Text> cells, std::string* out, char delimiter) {
  const char special[] = {delimiter, '"', '\r', '\n'};
  bool first = true;
  for (const Text& text : cells) {
    std::string_view cell(text);
    if (!first) out->push_back(delimiter);
    first = false;
    bool quote = cell.find_first_of(std::string_view(special, 4)) != std::string_view::npos ||
                 (!cell.empty() && (cell.front() == ' ' || cell.back() == ' '));
    if (!quote) {
      out->append(cell);
      continue;
    }
    out->push_back('"');
    for (char c : cell) {
      if (c == '"') out->push_back('"');
      out->push_back(c);
    }
    out->push_back('"');
  }
  out->append("\r\n");
}

}  // namespace

void AppendCsvRow(std::span<const std::string_view> cells, std::string* out, char delimiter) {
  AppendRow(cells, out, delimiter);
}
void AppendCsvRow(std::span<const std::string> cells, std::string* out, char delimiter) {
  AppendRow(cells, out, delimiter);
}

}  // namespace vn::batch
