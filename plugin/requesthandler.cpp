#include "plugin/requesthandler.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "model/catalogue.h"
#include "model/record.h"
#include "plugin/replybuffer.h"
#include "plugin/replywriter.h"
#include "plugin/requestreader.h"

namespace vn {
namespace {

// Runs the mode. An exception that escapes it (a conversion error of the
// rule evaluator, memory exhaustion) counts as a failed Group: whatever the
// mode had decided about success no longer holds.
bool GroupGuarded(const IModeProcessor& mode, SpellData& spell) {
  try {
    return mode.Group(spell);
  } catch (...) {
    spell.Spell.Success = false;
    for (GroupingRecord& episode : spell.Episodes) episode.Success = false;
    return false;
  }
}

// The VN_MAX_REQUEST_BYTES setting, read at the first request: a positive
// decimal number of bytes; anything else leaves the default.
std::size_t ReadMaxRequestBytes() {
  const char* text = std::getenv(kMaxRequestBytesVariable);
  if (text == nullptr || *text == '\0') return kDefaultMaxRequestBytes;
  uint64_t value = 0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value == 0) return kDefaultMaxRequestBytes;
  return value >= std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max() - 1
                                                          : static_cast<std::size_t>(value);
}

// True when `request` is longer than `limit` bytes; reads at most one
// byte beyond the limit.
bool LongerThan(const char* request, std::size_t limit) { return strnlen(request, limit + 1) > limit; }

unsigned int Answer(const ModeRegistry& registry, const char* request, ReplyBuffer& out) {
  SpellData spell;
  RequestHeader header;
  if (request == nullptr || LongerThan(request, MaxRequestBytes()) ||
      ReadRequest(request, &header, &spell) != ReadStatus::kOk) {
    WriteEmptyReply(out);
    return out.Result();
  }

  ReplyContent content;
  content.ExtraSpellItems = &header.ExtraSpellItems;
  content.ExtraEpisodeItems = &header.ExtraEpisodeItems;
  if (const IModeProcessor* mode = FindMode(registry, header.Group)) {
    content.OutputSpellFields = &mode->OutputSpellFields();
    content.OutputEpisodeFields = &mode->OutputEpisodeFields();
    content.Grouped = GroupGuarded(*mode, spell);
    if (!content.Grouped) {
      spell.Spell.Errors.push_back(GroupingError::FreeText("PLUGIN", kTextInternalError));
    }
  } else {
    spell.Spell.Errors.push_back(GroupingError::FreeText("PLUGIN", kTextUnknownMode));
  }
  WriteReply(out, spell, content);
  return out.Result();
}

}  // namespace

std::size_t MaxRequestBytes() {
  static const std::size_t limit = ReadMaxRequestBytes();
  return limit;
}

unsigned int HandleRequest(const ModeRegistry& registry, const char* request, char* buffer,
                           unsigned int size) {
  if (buffer == nullptr || size < kMinReplyBuffer) return 0;
  ReplyBuffer out(buffer, size);
  try {
    return Answer(registry, request, out);
  } catch (...) {
    // Out of memory while reading or writing: start over with the reply of
    // a request that cannot be read, which needs no memory.
    out.Reset();
    WriteEmptyReply(out);
    return out.Result();
  }
}

}  // namespace vn
