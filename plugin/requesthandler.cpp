#include "plugin/requesthandler.h"

#include <string>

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

// Gives every record of the request the sink (a record a mode makes later
// from these inherits it).
void AttachTrace(SpellData& spell, TraceSink* trace) {
  spell.Spell.Trace = trace;
  for (GroupingRecord& episode : spell.Episodes) episode.Trace = trace;
}

// The outcome of one record as the reply gives it, and the errors it reports.
void TraceOutcome(TraceSink* trace, std::string_view name, const GroupingRecord& record) {
  trace->Fact(TraceFact{.Kind = TraceKind::kOutcome,
                        .Subject = name,
                        .Value = record.Fields.ValueOr("HRG"),
                        .Detail = record.Fields.ValueOr("GroupingMethodFlag"),
                        .Holds = static_cast<int8_t>(record.Success)});
  TraceErrors(trace, name, record.Errors);
}

// The spell's own outcome when it is a record of its own with outputs (a
// several-episode admitted-care spell), else only its errors; then each
// episode's.
void TraceOutcomes(TraceSink* trace, const SpellData& spell, bool spellHasOutput) {
  TraceStep step(trace, "outcome");
  if (spellHasOutput && spell.SpellOutput == &spell.Spell) {
    TraceOutcome(trace, "spell", spell.Spell);
  } else {
    TraceErrors(trace, "spell", spell.Spell.Errors);
  }
  for (const GroupingRecord& episode : spell.Episodes) {
    TraceOutcome(trace, "episode " + std::string(episode.Fields.ValueOr("Id")), episode);
  }
}

unsigned int Answer(const ModeRegistry& registry, const char* request, ReplyBuffer& out, TraceSink* trace) {
  SpellData spell;
  RequestHeader header;
  if (request == nullptr || ReadRequest(request, &header, &spell) != ReadStatus::kOk) {
    TraceNote(trace, "the request cannot be read: it is answered {}");
    WriteEmptyReply(out);
    return out.Result();
  }
  if (trace != nullptr) AttachTrace(spell, trace);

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
  if (trace != nullptr) {
    TraceOutcomes(trace, spell, content.OutputSpellFields != nullptr && !content.OutputSpellFields->empty());
  }
  WriteReply(out, spell, content);
  return out.Result();
}

}  // namespace

unsigned int HandleRequest(const ModeRegistry& registry, const char* request, char* buffer,
                           unsigned int size) {
  return HandleRequest(registry, request, buffer, size, nullptr);
}

unsigned int HandleRequest(const ModeRegistry& registry, const char* request, char* buffer,
                           unsigned int size, TraceSink* trace) {
  if (buffer == nullptr || size < kMinReplyBuffer) return 0;
  ReplyBuffer out(buffer, size);
  try {
    return Answer(registry, request, out, trace);
  } catch (...) {
    // Out of memory while reading or writing: start over with the reply of
    // a request that cannot be read, which needs no memory.
    out.Reset();
    WriteEmptyReply(out);
    return out.Result();
  }
}

}  // namespace vn
