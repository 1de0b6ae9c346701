#include "plugin/replywriter.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "model/catalogue.h"
#include "plugin/jsonwriter.h"

namespace vn {
namespace {

// The reply's shape is fixed, so it is written as pieces known beforehand
// (the member names with their quotes, colons and commas) and the texts of
// the records between them, straight to the buffer. A text that needs no
// escape is copied at once where the buffer has room for it; any other
// text, and every text once the buffer is near its end, goes through the
// buffer's counting Write and the JSON writer's escaping.

// The spell's and each episode's "Id".
const OutputField kIdField = ResolveOutputField(KnownKey("Id"));

// Copies `length` bytes of a lead (4 to MemberLead::kCapacity) in two
// possibly overlapping words, without a call.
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

// A piece of the reply's shape, a literal.
template <std::size_t N>
[[gnu::always_inline]] inline void WritePiece(ReplyBuffer& out, const char (&piece)[N]) {
  constexpr std::size_t kLength = N - 1;
  if (char* to = out.Room(kLength)) {
    std::memcpy(to, piece, kLength);
    out.Advance(kLength);
  } else {
    out.Write(piece, kLength);
  }
}

[[gnu::always_inline]] inline void WriteBool(ReplyBuffer& out, bool value) {
  if (value) {
    WritePiece(out, "true");
  } else {
    WritePiece(out, "false");
  }
}

// The way a text goes when it needs an escape or the buffer is near its
// end: the `length` bytes at `before` through the buffer, then the text in
// quotes through the JSON writer's escaping.
[[gnu::noinline]] void WriteEscaped(ReplyBuffer& out, const char* before, std::size_t length, std::string_view text) {
  out.Write(before, length);
  JsonWriter::WriteQuoted(out, text);
}

// `lead` (`length` bytes, the last of them the text's opening quote), the
// text and its closing quote.
[[gnu::always_inline]] inline void WriteLeadAndText(ReplyBuffer& out, const char* lead, std::size_t length,
                                                    std::string_view text) {
  const std::size_t whole = length + text.size() + 1;
  char* to = out.Room(whole);
  if (to != nullptr && JsonWriter::CopyIfPlain(to + length, text)) {
    CopyLead(to, lead, length);
    to[whole - 1] = '"';
    out.Advance(whole);
    return;
  }
  WriteEscaped(out, lead, length - 1, text);  // (the opening quote is the escaping's)
}

// The same with a literal for the lead.
template <std::size_t N>
[[gnu::always_inline]] inline void WritePieceAndText(ReplyBuffer& out, const char (&lead)[N], std::string_view text) {
  static_assert(N - 1 >= 4 && N - 1 <= MemberLead::kCapacity);
  WriteLeadAndText(out, lead, N - 1, text);
}

// A list field: the lead, each value in quotes, commas between, and the
// closing bracket.
void WriteList(ReplyBuffer& out, const MemberLead& lead, const TextList& values) {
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
      WriteEscaped(out, &kComma, comma, value);
    }
    comma = 1;
  }
  out.Put(']');
}

// A field of a record, from its lead: every field follows another member
// of its object.
[[gnu::always_inline]] inline void WriteResolved(ReplyBuffer& out, const GroupingRecord& record,
                                                 const OutputField& field) {
  switch (field.Kind) {
    case kItemSingle:
      if (const std::string* value = record.Fields.Find(field.Key)) {
        WriteLeadAndText(out, field.Lead.Bytes, field.Lead.Length, *value);
      }
      return;
    case kItemList:
      if (const TextList* list = record.Lists.Find(field.Key)) WriteList(out, field.Lead, *list);
      return;
    default:
      return;
  }
}

void WriteErrors(ReplyBuffer& out, const std::vector<GroupingError>& errors, int32_t listSection) {
  if (errors.empty()) return;
  WritePiece(out, ",\"Errors\":[");
  bool first = true;
  for (const GroupingError& error : errors) {
    if (!first) out.Put(',');
    first = false;
    WriteError(out, error, listSection);
  }
  out.Put(']');
}

// The length of each field's JSON, its leading comma included, learnt the
// first time the field was counted in a full buffer.
using FieldLengths = std::unordered_map<std::string_view, uint64_t>;

std::string_view NameOf(const std::string& name) { return name; }
std::string_view NameOf(const OutputField& field) { return field.Key.Name(); }

void WriteNamed(ReplyBuffer& out, const GroupingRecord& record, const std::string& name) {
  WriteField(out, record, name);
}
[[gnu::always_inline]] inline void WriteNamed(ReplyBuffer& out, const GroupingRecord& record, const OutputField& field) {
  WriteResolved(out, record, field);
}

// Writes the fields of `record` named in `names`. Once the buffer is full
// only the length grows, so a name met again adds the length its JSON had
// the first time instead of being written out again: however often a
// request names a long list, the cost stays linear in the request and the
// buffer. Writing stops once the reply is too long to be stated (see
// WriteReply).
template <class Field>
void WriteEach(ReplyBuffer& out, const GroupingRecord& record, const std::vector<Field>& fields,
               std::unique_ptr<FieldLengths>& lengths) {
  for (const Field& field : fields) {
    if (!out.Full()) {
      WriteNamed(out, record, field);
      continue;
    }
    if (out.BeyondStatable()) return;
    if (lengths == nullptr) lengths = std::make_unique<FieldLengths>();
    auto [entry, isNew] = lengths->try_emplace(NameOf(field), 0);
    if (!isNew) {
      out.Skip(entry->second);
      continue;
    }
    const uint64_t start = out.Position();
    WriteNamed(out, record, field);
    entry->second = out.Position() - start;
  }
}

// (Most requests name no extra items: no call for an empty list.)
template <class Field>
[[gnu::always_inline]] inline void WriteFields(ReplyBuffer& out, const GroupingRecord& record,
                                               const std::vector<Field>* fields,
                                               std::unique_ptr<FieldLengths>& lengths) {
  if (fields != nullptr && !fields->empty()) WriteEach(out, record, *fields, lengths);
}

// The output fields of a record: the resolved list where there is one.
void WriteOutputFields(ReplyBuffer& out, const GroupingRecord& record, const TextList* names,
                       const OutputFieldList* resolved, std::unique_ptr<FieldLengths>& lengths) {
  if (resolved != nullptr) {
    WriteFields(out, record, resolved, lengths);
  } else {
    WriteFields(out, record, names, lengths);
  }
}

}  // namespace

void WriteError(ReplyBuffer& out, const GroupingError& error, int32_t listSection) {
  const bool freeText = error.MessageId == kMsgFreeText;
  WritePieceAndText(out, "{\"Field\":\"", error.Field);
  WritePieceAndText(out, ",\"Message\":\"", freeText ? std::string_view(error.Value) : MessageText(error.MessageId));
  WritePieceAndText(out, ",\"Value\":\"", freeText ? std::string_view() : std::string_view(error.Value));
  WritePieceAndText(out, ",\"Index\":\"", freeText ? std::string_view() : std::string_view(error.Index));
  std::string_view section = SectionText(error.SectionId);
  if (!section.empty() && section != SectionText(listSection)) WritePieceAndText(out, ",\"Section\":\"", section);
  out.Put('}');
}

void WriteField(ReplyBuffer& out, const GroupingRecord& record, std::string_view name) {
  WriteResolved(out, record, ResolveOutputField(FieldKey(name)));
}

void WriteField(ReplyBuffer& out, const GroupingRecord& record, const OutputField& field) {
  WriteResolved(out, record, field);
}

void WriteReply(ReplyBuffer& out, const SpellData& spell, const ReplyContent& content) {
  WritePiece(out, "{\"Success\":");
  WriteBool(out, spell.Spell.Success);
  WriteErrors(out, spell.Spell.Errors, kSectionSpell);
  if (content.Grouped) {
    WriteResolved(out, spell.Spell, kIdField);
    const GroupingRecord& output = spell.SpellOutput != nullptr ? *spell.SpellOutput : spell.Spell;
    std::unique_ptr<FieldLengths> lengths;
    WriteOutputFields(out, output, content.OutputSpellFields, content.ResolvedSpellFields, lengths);
    WriteFields(out, output, content.ExtraSpellItems, lengths);
  }
  WritePiece(out, ",\"Episodes\":[");
  bool first = true;
  for (const GroupingRecord& episode : spell.Episodes) {
    if (!first) out.Put(',');
    first = false;
    // "Id" opens the object, so it is not written from its lead.
    if (const std::string* id = episode.Fields.Find(kIdField.Key)) {
      WritePieceAndText(out, "{\"Id\":\"", *id);
      WritePiece(out, ",\"Success\":");
    } else {
      WritePiece(out, "{\"Success\":");
    }
    WriteBool(out, episode.Success);
    WriteErrors(out, episode.Errors, kSectionEpisode);
    if (content.Grouped) {
      std::unique_ptr<FieldLengths> lengths;
      WriteOutputFields(out, episode, content.OutputEpisodeFields, content.ResolvedEpisodeFields, lengths);
      WriteFields(out, episode, content.ExtraEpisodeItems, lengths);
    }
    out.Put('}');
    if (out.BeyondStatable()) break;
  }
  WritePiece(out, "]}");
  out.Flush();
  if (out.BeyondStatable()) {
    // The host could not be told the length: answer as to a request that
    // cannot be read.
    out.Reset();
    WriteEmptyReply(out);
  }
}

void WriteEmptyReply(ReplyBuffer& out) {
  WritePiece(out, "{}");
  out.Flush();
}

}  // namespace vn
