// Fuzzes grouping through the exports from valid requests of all seven
// modes (the seed corpus holds every example request), after one
// preparation on the sample data. libFuzzer mutates them; every reply is
// checked against what any reply must be:
//  - one JSON object, terminated, with a result that states its length;
//  - "{}" exactly when the request cannot be read, else one entry of
//    "Episodes" per episode of the request;
//  - the same reply when the same request is answered again;
//  - into a smaller buffer, the same result and the reply's beginning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "model/record.h"
#include "plugin/iprocessor.h"
#include "prepareonce.h"
#include "plugin/requestreader.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// The whole reply, growing the buffer as a host does.
std::string Answer(const char* request) {
  std::vector<char> buffer(4096);
  for (;;) {
    const unsigned int size = static_cast<unsigned int>(buffer.size());
    const unsigned int result = CS_Process(nullptr, request, buffer.data(), size);
    Check(result >= 3);
    if (result < size) {
      Check(buffer[result - 1] == '\0' && std::strlen(buffer.data()) == result - 1);
      return std::string(buffer.data(), result - 1);
    }
    buffer.assign(static_cast<std::size_t>(result) + 1, '\0');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  if (!PrepareOnce()) std::abort();
  // The request is a NUL-terminated text: cut at the first NUL as a host would.
  const std::string request(reinterpret_cast<const char*>(bytes), size);
  const std::string reply = Answer(request.c_str());

  rapidjson::Document document;
  document.Parse(reply.c_str(), reply.size());
  Check(!document.HasParseError() && document.IsObject());

  vn::RequestHeader header;
  vn::SpellData spell;
  if (vn::ReadRequest(request.c_str(), &header, &spell) == vn::ReadStatus::kOk) {
    auto episodes = document.FindMember("Episodes");
    Check(episodes != document.MemberEnd() && episodes->value.IsArray());
    Check(episodes->value.Size() == spell.Episodes.size());
    Check(document.HasMember("Success") && document["Success"].IsBool());
  } else {
    Check(reply == "{}");
  }

  Check(Answer(request.c_str()) == reply);

  // Cut at half the reply (never below the smallest buffer accepted).
  const std::size_t cut = reply.size() / 2 < 256 ? 256 : reply.size() / 2;
  if (cut <= reply.size()) {
    std::vector<char> small(cut, 'x');
    const unsigned int result = CS_Process(nullptr, request.c_str(), small.data(), static_cast<unsigned int>(cut));
    Check(result == reply.size());
    Check(small[cut - 1] == '\0');
    Check(std::memcmp(small.data(), reply.data(), cut - 1) == 0);
  }
  return 0;
}
