#include "plugin/replywriter.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "model/catalogue.h"

namespace vn {
namespace {

// The spell's and each episode's "Id".
const OutputField kIdField = ResolveOutputField(KnownKey("Id"));
const OutputField& IdField() { return kIdField; }

// Copies `length` bytes of a lead (at most MemberLead::kCapacity; a lead
// holds 6 at least) in two possibly overlapping words, without a call.
[[gnu::always_inline]] inline void CopyLead(char* to, const char* from, std::size_t length) {
  static_assert(MemberLead::kCapacity == 32);
  if (length > 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + length - 16, from + length - 16, 16);
  } else if (length >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + length - 8, from + length - 8, 8);
  } else {
    std::memcpy(to, from, 4);
    std::memcpy(to + length - 4, from + length - 4, 4);
  }
}

// The way a text goes when it needs an escape or the buffer is near its
// end: the `before` bytes through the buffer, then the text through the
// writer's escaping, which count what does not fit.
[[gnu::noinline]] void WriteEscaped(JsonWriter& writer, const char* before, std::size_t length, std::string_view text) {
  writer.Buffer().Write(before, length);
  writer.QuotedText(text);
}

// A single field: the lead and its value. Where the whole fits and the
// value needs no escape, copied at once.
[[gnu::always_inline]] inline void WriteSingle(JsonWriter& writer, const MemberLead& lead, std::string_view value) {
  ReplyBuffer& out = writer.Buffer();
  const std::size_t n = value.size();
  const std::size_t length = lead.Length + n + 1;  // the closing quote too
  char* to = out.Room(length);
  if (to != nullptr && JsonWriter::CopyIfPlain(to + lead.Length, value)) {
    CopyLead(to, lead.Bytes, lead.Length);
    to[length - 1] = '"';
    out.Advance(length);
    return;
  }
  WriteEscaped(writer, lead.Bytes, lead.Length - 1u, value);  // (the lead's opening quote is the escaping's)
}

// A list field: the lead, each value in quotes, commas between, and the
// closing bracket.
void WriteList(JsonWriter& writer, const MemberLead& lead, const TextList& values) {
  ReplyBuffer& out = writer.Buffer();
  if (char* to = out.Room(lead.Length)) {
    CopyLead(to, lead.Bytes, lead.Length);
    out.Advance(lead.Length);
  } else {
    out.Write(lead.Bytes, lead.Length);
  }
  static constexpr char kComma = ',';
  std::size_t comma = 0;  // none before the first value
  for (const std::string& value : values) {
    const std::size_t n = value.size();
    const std::size_t length = comma + n + 2;
    char* to = out.Room(length);
    if (to != nullptr && JsonWriter::CopyIfPlain(to + comma + 1, value)) {
      to[0] = kComma;  // overwritten by the quote for the first
      to[comma] = '"';
      to[length - 1] = '"';
      out.Advance(length);
    } else {
      WriteEscaped(writer, &kComma, comma, value);
    }
    comma = 1;
  }
  out.Put(']');
}

// Every field follows another member of its object, so the field is
// written whole from its lead, past the JSON writer (see JsonWriter::Buffer).
[[gnu::always_inline]] inline void WriteResolved(JsonWriter& writer, const GroupingRecord& record,
                                                 const OutputField& field) {
  switch (field.Kind) {
    case kItemSingle:
      if (const std::string* value = record.Fields.Find(field.Key)) WriteSingle(writer, field.Lead, *value);
      return;
    case kItemList:
      if (const TextList* list = record.Lists.Find(field.Key)) WriteList(writer, field.Lead, *list);
      return;
    default:
      return;
  }
}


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

void WriteNamed(JsonWriter& writer, const GroupingRecord& record, const std::string& name) {
  WriteField(writer, record, name);
}
void WriteNamed(JsonWriter& writer, const GroupingRecord& record, const OutputField& field) {
  WriteResolved(writer, record, field);
}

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
      WriteNamed(writer, record, field);
      continue;
    }
    if (lengths == nullptr) lengths = std::make_unique<FieldLengths>();
    auto [entry, isNew] = lengths->try_emplace(NameOf(field), 0);
    if (!isNew) {
      out.Skip(entry->second);
      continue;
    }
    const uint64_t start = out.Position();
    WriteNamed(writer, record, field);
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
  WriteField(writer, record, ResolveOutputField(FieldKey(name)));
}

void WriteField(JsonWriter& writer, const GroupingRecord& record, const OutputField& field) {
  WriteResolved(writer, record, field);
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
    // The first member, so not written from its lead.
    if (const std::string* id = episode.Fields.Find(IdField().Key)) writer.PlainMember(IdField().Key.Name(), *id);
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
