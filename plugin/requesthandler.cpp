#include "plugin/requesthandler.h"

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

unsigned int Answer(const ModeRegistry& registry, const char* request, ReplyBuffer& out) {
  SpellData spell;
  RequestHeader header;
  if (request == nullptr || ReadRequest(request, &header, &spell) != ReadStatus::kOk) {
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
      spell.Spell.Errors.push_back(GroupingError::FreeText("PLUGIN", kInternalErrorMessage));
    }
  } else {
    spell.Spell.Errors.push_back(GroupingError::FreeText("PLUGIN", kUnknownModeMessage));
  }
  WriteReply(out, spell, content);
  return out.Result();
}

}  // namespace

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
