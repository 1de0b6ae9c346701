#include "tools/serve/zip.h"

#include <zlib.h>

#include <cstdint>
#include <limits>
#include <utility>

namespace varnel::serve {
namespace {

// 1 January 2021, 00:00, in the format's DOS date and time.
constexpr uint16_t kDosTime = 0;
constexpr uint16_t kDosDate = ((2021 - 1980) << 9) | (1 << 5) | 1;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kVersion = 20;

void Put16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>(value >> 8));
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, static_cast<uint16_t>(value & 0xffff));
  Put16(out, static_cast<uint16_t>(value >> 16));
}

// Raw deflate (no zlib header), as the format stores it; empty on failure.
std::string Deflate(std::string_view content) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::string();
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return status == Z_STREAM_END ? out : std::string();
}

}  // namespace

void ZipWriter::Add(std::string_view name, std::string_view content) {
  constexpr std::size_t kMax = std::numeric_limits<uint32_t>::max();
  if (content.size() >= kMax || files_ == 0xffff) {
    tooLarge_ = true;
    return;
  }
  const auto crc = static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  std::string packed = Deflate(content);
  const bool deflated = !packed.empty() && packed.size() < content.size();
  const std::string_view body = deflated ? std::string_view(packed) : content;
  if (data_.size() + body.size() + name.size() + 30 >= kMax) {
    tooLarge_ = true;
    return;
  }
  const auto offset = static_cast<uint32_t>(data_.size());

  auto header = [&](std::string& out) {
    Put16(out, kVersion);                       // version needed to extract
    Put16(out, 0);                              // flags
    Put16(out, deflated ? kDeflated : kStored);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(body.size()));
    Put32(out, static_cast<uint32_t>(content.size()));
    Put16(out, static_cast<uint16_t>(name.size()));
    Put16(out, 0);                              // extra field length
  };

  Put32(data_, 0x04034b50);  // local file header
  header(data_);
  data_.append(name);
  data_.append(body);

  Put32(directory_, 0x02014b50);  // central directory entry
  Put16(directory_, kVersion);    // made by
  header(directory_);
  Put16(directory_, 0);           // comment length
  Put16(directory_, 0);           // disk number
  Put16(directory_, 0);           // internal attributes
  Put32(directory_, 0);           // external attributes
  Put32(directory_, offset);
  directory_.append(name);
  ++files_;
}

std::string ZipWriter::Finish() {
  if (tooLarge_ || data_.size() + directory_.size() + 22 >= std::numeric_limits<uint32_t>::max()) {
    return std::string();
  }
  std::string archive = std::move(data_);
  const auto directoryOffset = static_cast<uint32_t>(archive.size());
  archive.append(directory_);
  Put32(archive, 0x06054b50);  // end of central directory
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<uint16_t>(files_));
  Put16(archive, static_cast<uint16_t>(files_));
  Put32(archive, static_cast<uint32_t>(directory_.size()));
  Put32(archive, directoryOffset);
  Put16(archive, 0);  // comment length
  return archive;
}

}  // namespace varnel::serve
