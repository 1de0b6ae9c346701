// Renders a grouped SpellData as the JSON reply.
#ifndef VN_PLUGIN_REPLYWRITER_H_
#define VN_PLUGIN_REPLYWRITER_H_

#include <string_view>
#include <vector>

#include "model/record.h"
#include "model/text.h"
#include "modes/modeprocessor.h"
#include "plugin/replybuffer.h"

namespace vn {

// What the reply shows besides the records themselves. The lists are read
// only when `Grouped` is true; null lists count as empty. A resolved output
// list, when given, is written in place of the names of the same list.
struct ReplyContent {
  bool Grouped = false;                        // the mode's Group returned true
  const TextList* OutputSpellFields = nullptr;
  const TextList* OutputEpisodeFields = nullptr;
  const OutputFieldList* ResolvedSpellFields = nullptr;
  const OutputFieldList* ResolvedEpisodeFields = nullptr;
  const TextList* ExtraSpellItems = nullptr;
  const TextList* ExtraEpisodeItems = nullptr;
};

// Writes the whole reply, root object and terminating NUL included:
// "Success" and "Errors" of the spell; when grouped, the spell's "Id" from
// Spell and then the output and extra spell fields from *SpellOutput; then
// "Episodes", each with "Id", "Success", "Errors" and, when grouped, the
// output and extra episode fields. "Errors" is omitted when empty. A name
// listed twice is written twice. A reply longer than the result of the
// exports can state (ReplyBuffer::kMaxStatable) is replaced by "{}".
void WriteReply(ReplyBuffer& out, const SpellData& spell, const ReplyContent& content);

// Writes "{}" and terminates: the answer to a request that cannot be read.
void WriteEmptyReply(ReplyBuffer& out);

// One error object. `listSection` is the section of the record whose list
// holds the error: "Section" is written only when the error's own section
// text is not empty and differs from it.
void WriteError(ReplyBuffer& out, const GroupingError& error, int32_t listSection);

// The field-writing rule: a kind-1 name held in `record.Fields` as a string
// member, a kind-2 name held in `record.Lists` as an array of strings;
// nothing for names the catalogue lacks or the record does not hold. The
// member follows another, so it starts with a comma.
void WriteField(ReplyBuffer& out, const GroupingRecord& record, std::string_view name);
// The same for a field resolved beforehand (its lead made once).
void WriteField(ReplyBuffer& out, const GroupingRecord& record, const OutputField& field);

}  // namespace vn

#endif  // VN_PLUGIN_REPLYWRITER_H_
