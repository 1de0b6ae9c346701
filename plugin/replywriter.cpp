#include "plugin/replywriter.h"

#include "model/catalogue.h"

namespace vn {
namespace {

void WriteErrors(JsonWriter& writer, const std::vector<GroupingError>& errors, int32_t listSection) {
  if (errors.empty()) return;
  writer.Key("Errors");
  writer.StartArray();
  for (const GroupingError& error : errors) WriteError(writer, error, listSection);
  writer.EndArray();
}

void WriteFields(JsonWriter& writer, const GroupingRecord& record, const TextList* names) {
  if (names == nullptr) return;
  for (const std::string& name : *names) WriteField(writer, record, name);
}

}  // namespace

void WriteError(JsonWriter& writer, const GroupingError& error, int32_t listSection) {
  const bool freeText = error.MessageId == kMsgFreeText;
  writer.StartObject();
  writer.Member("Field", error.Field);
  writer.Member("Message", freeText ? std::string_view(error.Value) : MessageText(error.MessageId));
  writer.Member("Value", freeText ? std::string_view() : std::string_view(error.Value));
  writer.Member("Index", freeText ? std::string_view() : std::string_view(error.Index));
  std::string_view section = SectionText(error.SectionId);
  if (!section.empty() && section != SectionText(listSection)) writer.Member("Section", section);
  writer.EndObject();
}

void WriteField(JsonWriter& writer, const GroupingRecord& record, std::string_view name) {
  switch (DataItemKind(name)) {
    case kItemSingle:
      if (const std::string* value = record.Fields.Find(name)) writer.Member(name, *value);
      return;
    case kItemList:
      if (const TextList* list = record.Lists.Find(name)) {
        writer.Key(name);
        writer.StartArray();
        for (const std::string& value : *list) writer.String(value);
        writer.EndArray();
      }
      return;
    default:
      return;
  }
}

void WriteReply(ReplyBuffer& out, const SpellData& spell, const ReplyContent& content) {
  JsonWriter writer(out);
  writer.StartObject();
  writer.Key("Success");
  writer.Bool(spell.Spell.Success);
  WriteErrors(writer, spell.Spell.Errors, kSectionSpell);
  if (content.Grouped) {
    WriteField(writer, spell.Spell, "Id");
    const GroupingRecord& output = spell.SpellOutput != nullptr ? *spell.SpellOutput : spell.Spell;
    WriteFields(writer, output, content.OutputSpellFields);
    WriteFields(writer, output, content.ExtraSpellItems);
  }
  writer.Key("Episodes");
  writer.StartArray();
  for (const GroupingRecord& episode : spell.Episodes) {
    writer.StartObject();
    WriteField(writer, episode, "Id");
    writer.Key("Success");
    writer.Bool(episode.Success);
    WriteErrors(writer, episode.Errors, kSectionEpisode);
    if (content.Grouped) {
      WriteFields(writer, episode, content.OutputEpisodeFields);
      WriteFields(writer, episode, content.ExtraEpisodeItems);
    }
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
}

void WriteEmptyReply(ReplyBuffer& out) {
  JsonWriter writer(out);
  writer.StartObject();
  writer.EndObject();
}

}  // namespace vn
