#include "plugin/replywriter.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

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

// The length of each field's JSON, its leading comma included, learnt the
// first time the field was counted in a full buffer.
using FieldLengths = std::unordered_map<std::string_view, uint64_t>;

std::string_view NameOf(const std::string& name) { return name; }
std::string_view NameOf(const OutputField& field) { return field.Key.Name(); }

// Writes the fields of `record` named in `names`. Once the buffer is full
// only the length grows, so a name met again adds the length its JSON had
// the first time instead of being written out again: however often a
// request names a long list, the cost stays linear in the request and the
// buffer. Every field follows another member, so each starts with a comma.
// Writing stops once the reply is too long to be stated (see WriteReply).
template <class Field>
void WriteFields(JsonWriter& writer, ReplyBuffer& out, const GroupingRecord& record, const std::vector<Field>* fields,
                 std::unique_ptr<FieldLengths>& lengths) {
  if (fields == nullptr) return;
  for (const Field& field : *fields) {
    if (out.BeyondStatable()) return;
    if (!out.Full()) {
      WriteField(writer, record, field);
      continue;
    }
    if (lengths == nullptr) lengths = std::make_unique<FieldLengths>();
    auto [entry, isNew] = lengths->try_emplace(NameOf(field), 0);
    if (!isNew) {
      out.Skip(entry->second);
      continue;
    }
    const uint64_t start = out.Position();
    WriteField(writer, record, field);
    entry->second = out.Position() - start;
  }
}

// The output fields of a record: the resolved list where there is one.
void WriteOutputFields(JsonWriter& writer, ReplyBuffer& out, const GroupingRecord& record, const TextList* names,
                       const OutputFieldList* resolved, std::unique_ptr<FieldLengths>& lengths) {
  if (resolved != nullptr) {
    WriteFields(writer, out, record, resolved, lengths);
  } else {
    WriteFields(writer, out, record, names, lengths);
  }
}

// The spell's and each episode's "Id".
const OutputField& IdField() {
  static constexpr OutputField id{KnownKey("Id"), kItemSingle};
  return id;
}

}  // namespace

void WriteError(JsonWriter& writer, const GroupingError& error, int32_t listSection) {
  const bool freeText = error.MessageId == kMsgFreeText;
  writer.StartObject();
  writer.PlainMember("Field", error.Field);
  writer.PlainMember("Message", freeText ? std::string_view(error.Value) : MessageText(error.MessageId));
  writer.PlainMember("Value", freeText ? std::string_view() : std::string_view(error.Value));
  writer.PlainMember("Index", freeText ? std::string_view() : std::string_view(error.Index));
  std::string_view section = SectionText(error.SectionId);
  if (!section.empty() && section != SectionText(listSection)) writer.PlainMember("Section", section);
  writer.EndObject();
}

void WriteField(JsonWriter& writer, const GroupingRecord& record, std::string_view name) {
  const FieldKey key(name);
  WriteField(writer, record, OutputField{key, KindOf(key)});
}

// A field of kind single or list is a known field, whose name is plain.
void WriteField(JsonWriter& writer, const GroupingRecord& record, const OutputField& field) {
  switch (field.Kind) {
    case kItemSingle:
      if (const std::string* value = record.Fields.Find(field.Key)) writer.PlainMember(field.Key.Name(), *value);
      return;
    case kItemList:
      if (const TextList* list = record.Lists.Find(field.Key)) {
        writer.PlainKey(field.Key.Name());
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
    WriteField(writer, spell.Spell, IdField());
    const GroupingRecord& output = spell.SpellOutput != nullptr ? *spell.SpellOutput : spell.Spell;
    std::unique_ptr<FieldLengths> lengths;
    WriteOutputFields(writer, out, output, content.OutputSpellFields, content.ResolvedSpellFields, lengths);
    WriteFields(writer, out, output, content.ExtraSpellItems, lengths);
  }
  writer.Key("Episodes");
  writer.StartArray();
  for (const GroupingRecord& episode : spell.Episodes) {
    writer.StartObject();
    WriteField(writer, episode, IdField());
    writer.Key("Success");
    writer.Bool(episode.Success);
    WriteErrors(writer, episode.Errors, kSectionEpisode);
    if (content.Grouped) {
      std::unique_ptr<FieldLengths> lengths;
      WriteOutputFields(writer, out, episode, content.OutputEpisodeFields, content.ResolvedEpisodeFields, lengths);
      WriteFields(writer, out, episode, content.ExtraEpisodeItems, lengths);
    }
    writer.EndObject();
    if (out.BeyondStatable()) break;
  }
  writer.EndArray();
  writer.EndObject();
  if (out.BeyondStatable()) {
    // The host could not be told the length: answer as to a request that
    // cannot be read.
    out.Reset();
    WriteEmptyReply(out);
  }
}

void WriteEmptyReply(ReplyBuffer& out) {
  JsonWriter writer(out);
  writer.StartObject();
  writer.EndObject();
}

}  // namespace vn
