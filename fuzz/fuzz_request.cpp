// Fuzzes the grouping request path: any bytes as a request, answered into
// buffers of several sizes, after one preparation on the sample data; and
// read by ReadRequest (the direct reader first) and by RapidJSON alone,
// which must leave the same status, header and records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/iprocessor.h"
#include "plugin/requestreader.h"
#include "prepareonce.h"
#include "tests/recorddump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  PrepareOnce();
  // The request is a NUL-terminated text: cut at the first NUL as a host would.
  std::string request(reinterpret_cast<const char*>(bytes), size);
  constexpr unsigned int kLarge = 1u << 20;
  std::vector<char> buffer(kLarge);
  const unsigned int needed = CS_Process(nullptr, request.c_str(), buffer.data(), kLarge);
  // Every request is answered, at least with "{}", and the reply ends in NUL.
  if (needed < 3 || needed >= kLarge || buffer[needed - 1] != '\0') std::abort();
  const unsigned int length = needed - 1;  // the reply without its NUL
  // A buffer of the minimum size holds the reply cut short but terminated,
  // and the result still tells the reply's full length.
  std::vector<char> small(256);
  const unsigned int cut = CS_Process(nullptr, request.c_str(), small.data(), 256);
  const unsigned int expected = length < 256 ? length + 1 : length;
  if (cut != expected || small[cut < 256 ? cut - 1 : 255] != '\0') std::abort();

  const std::string_view text(request.c_str());
  vn::RequestHeader header, parsedHeader;
  vn::SpellData spell, parsedSpell;
  std::string copy;
  const vn::ReadStatus status = vn::ReadRequest(text, copy, &header, &spell);
  if (status != vn::ReadRequestParsed(text, copy, &parsedHeader, &parsedSpell)) std::abort();
  if (status == vn::ReadStatus::kOk &&
      vn::testdump::DumpRequest(header, spell) != vn::testdump::DumpRequest(parsedHeader, parsedSpell)) {
    std::abort();
  }
  return 0;
}
