#include "tools/batch/diagnostics.h"

#include <rapidjson/reader.h>

#include "tools/batch/jsonscan.h"
#include "tools/batch/shapescan.h"

#include "model/text.h"

namespace vn::batch {
namespace {

// How a spell or episode member is written in a request.
enum class ValueKind { kText, kTextList, kMixedList, kNumber, kBool, kNull, kObject };

std::string_view KindWords(ValueKind kind) {
  switch (kind) {
    case ValueKind::kText: return "a text";
    case ValueKind::kTextList:
    case ValueKind::kMixedList: return "a list";
    case ValueKind::kNumber: return "a number";
    case ValueKind::kBool: return "true or false";
    case ValueKind::kNull: return "null";
    case ValueKind::kObject: return "an object";
  }
  return "";
}

// Reads the request as RapidJSON SAX events, keeping only the names and
// kinds of the spell's and the episodes' members.
class GlanceHandler {
 public:
  GlanceHandler(uint64_t line, const std::vector<ModeSchema>& modes, RequestGlance* glance,
                std::vector<InputWarning>* warnings)
      : line_(line), modes_(modes), glance_(glance), warnings_(warnings) {}

  void Finish() {
    const ModeSchema* mode = FindMode(modes_, glance_->Group);
    NoteListFields(mode);
    for (Pending& member : pending_) Judge(mode, member.spell, member.name, member.kind, member.value);
  }

  bool Null() { return Scalar(ValueKind::kNull, "null"); }
  bool Bool(bool value) { return Scalar(ValueKind::kBool, value ? "true" : "false"); }
  bool Int(int) { return true; }  // numbers arrive as RawNumber
  bool Uint(unsigned) { return true; }
  bool Int64(int64_t) { return true; }
  bool Uint64(uint64_t) { return true; }
  bool Double(double) { return true; }
  bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
    return Scalar(ValueKind::kNumber, std::string_view(str, length));
  }
  bool String(const char* str, rapidjson::SizeType length, bool) {
    std::string_view text(str, length);
    if (skip_ > 0) return true;
    if (where_ == Where::kRootValue) {
      if (rootMember_ == RootMember::kGroup && !seenGroup_) {
        glance_->Group.assign(text);
        seenGroup_ = true;
        mode_ = FindMode(modes_, glance_->Group);
        groupKnown_ = true;
        NoteListFields(mode_);
      }
      where_ = Where::kRoot;
    } else if (where_ == Where::kRecordValue) {
      if (inSpell_ && name_ == "Id") glance_->SpellId.assign(text);
      Member(ValueKind::kText, text);
      where_ = Where::kRecord;
    } else if (where_ == Where::kList) {
      // A text element: nothing to report.
    }
    return true;
  }
  bool Key(const char* str, rapidjson::SizeType length, bool copy) {
    if (skip_ > 0) return true;
    std::string_view name(str, length);
    if (where_ == Where::kRoot) {
      rootMember_ = name == "Group" ? RootMember::kGroup : name == "Spell" ? RootMember::kSpell : RootMember::kOther;
      where_ = Where::kRootValue;
    } else if (where_ == Where::kRecord) {
      // Held where it stands unless the reader's buffer is passing.
      if (copy) {
        nameCopy_.assign(name);
        name_ = nameCopy_;
      } else {
        name_ = name;
      }
      where_ = Where::kRecordValue;
    }
    return true;
  }
  bool StartObject() {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    switch (where_) {
      case Where::kDocument:
        glance_->Readable = true;
        where_ = Where::kRoot;
        return true;
      case Where::kRootValue:
        if (rootMember_ == RootMember::kSpell && !seenSpell_) {
          seenSpell_ = true;
          inSpell_ = true;
          where_ = Where::kRecord;
          return true;
        }
        resume_ = Where::kRoot;
        skip_ = 1;
        return true;
      case Where::kRecordValue:
        Member(ValueKind::kObject, "");
        resume_ = Where::kRecord;
        skip_ = 1;
        return true;
      case Where::kEpisodes:
        inSpell_ = false;
        where_ = Where::kRecord;
        return true;
      case Where::kList:
        NoteElement(ValueKind::kObject, "");
        resume_ = Where::kList;
        skip_ = 1;
        return true;
      default:
        return true;
    }
  }
  bool EndObject(rapidjson::SizeType) {
    if (skip_ > 0) {
      if (--skip_ == 0) where_ = resume_;
      return true;
    }
    if (where_ == Where::kRecord) {
      if (inSpell_) {
        where_ = Where::kRoot;
      } else {
        inSpell_ = true;
        where_ = Where::kEpisodes;
      }
    } else if (where_ == Where::kRoot) {
      where_ = Where::kDone;
    }
    return true;
  }
  bool StartArray() {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    switch (where_) {
      case Where::kRecordValue:
        if (inSpell_ && name_ == "Episodes") {
          where_ = Where::kEpisodes;
          return true;
        }
        listKind_ = ValueKind::kTextList;
        element_.clear();
        where_ = Where::kList;
        return true;
      case Where::kList:
        NoteElement(ValueKind::kTextList, "");
        resume_ = Where::kList;
        skip_ = 1;
        return true;
      case Where::kRootValue:
        resume_ = Where::kRoot;
        skip_ = 1;
        return true;
      case Where::kEpisodes:
        resume_ = Where::kEpisodes;
        skip_ = 1;
        return true;
      default:
        return true;
    }
  }
  bool EndArray(rapidjson::SizeType) {
    if (skip_ > 0) {
      if (--skip_ == 0) where_ = resume_;
      return true;
    }
    if (where_ == Where::kList) {
      where_ = Where::kRecord;
      Member(listKind_, element_);
    } else if (where_ == Where::kEpisodes) {
      where_ = Where::kRecord;
    }
    return true;
  }

 private:
  enum class Where { kDocument, kRoot, kRootValue, kRecord, kRecordValue, kEpisodes, kList, kDone };
  enum class RootMember { kOther, kGroup, kSpell };
  struct Pending {
    bool spell;
    std::string name;
    ValueKind kind;
    std::string value;
  };

  bool Scalar(ValueKind kind, std::string_view text) {
    if (skip_ > 0) return true;
    if (where_ == Where::kRootValue) {
      where_ = Where::kRoot;
    } else if (where_ == Where::kRecordValue) {
      Member(kind, text);
      where_ = Where::kRecord;
    } else if (where_ == Where::kList) {
      NoteElement(kind, text);
    }
    return true;
  }

  // The first element of a list that is not a text names what the list holds.
  void NoteElement(ValueKind kind, std::string_view text) {
    if (listKind_ == ValueKind::kTextList) {
      listKind_ = ValueKind::kMixedList;
      elementKind_ = kind;
      element_.assign(text);
    }
  }

  void Member(ValueKind kind, std::string_view value) {
    // Texts and lists of texts are only wrong for a field of the other shape.
    if (groupKnown_) {
      Judge(mode_, inSpell_, name_, kind, value);
    } else {
      pending_.push_back(Pending{inSpell_, std::string(name_), kind, std::string(value)});
    }
  }

  // The names of the mode's list fields on each level, found once per
  // request rather than for every member.
  void NoteListFields(const ModeSchema* mode) {
    for (std::size_t level = 0; level < 2; ++level) {
      ListFields& list = listFields_[level];
      list.count = 0;
      if (mode == nullptr) continue;
      for (const SchemaField& field : level == 0 ? mode->InputSpell : mode->InputRecord) {
        if (field.Type != FieldType::kStringArray) continue;
        if (list.count < list.names.size()) list.names[list.count] = field.Name;
        ++list.count;
      }
    }
  }

  bool IsListField(const ModeSchema* mode, bool spell, std::string_view name) const {
    const ListFields& list = listFields_[spell ? 0 : 1];
    if (list.count > list.names.size()) {
      const SchemaField* field = mode->FindInput(spell, name);
      return field != nullptr && field->Type == FieldType::kStringArray;
    }
    for (std::size_t i = 0; i < list.count; ++i) {
      if (list.names[i] == name) return true;
    }
    return false;
  }

  void Judge(const ModeSchema* mode, bool spell, std::string_view name, ValueKind kind, std::string_view value) {
    if (kind == ValueKind::kText) {
      // The common case, on every member of every line: only a list field
      // can be wrong, and a mode has few.
      if (mode == nullptr || !IsListField(mode, spell, name)) return;
    } else if (kind == ValueKind::kTextList && mode != nullptr && IsListField(mode, spell, name)) {
      return;  // a list of texts for a list field, as on most lines
    }
    const SchemaField* field = mode != nullptr ? mode->FindInput(spell, name) : nullptr;
    bool listField = field != nullptr && field->Type == FieldType::kStringArray;
    bool textField = field != nullptr && field->Type == FieldType::kString;
    InputWarning warning{.Line = line_, .Field = std::string(name), .Value = std::string(value)};
    switch (kind) {
      case ValueKind::kText:
        if (!listField) return;
        warning.Kind = WarningKind::kNotTextList;
        warning.Detail = KindWords(kind);
        break;
      case ValueKind::kTextList:
        if (!textField) return;
        warning.Kind = WarningKind::kNotText;
        warning.Detail = KindWords(kind);
        break;
      case ValueKind::kMixedList:
        warning.Kind = textField ? WarningKind::kNotText : WarningKind::kNotTextList;
        warning.Detail = textField ? KindWords(kind) : KindWords(elementKind_);
        if (!textField && elementKind_ == ValueKind::kTextList) warning.Detail = "a list";
        break;
      default:
        warning.Kind = listField ? WarningKind::kNotTextList : WarningKind::kNotText;
        warning.Detail = KindWords(kind);
        break;
    }
    if (kind == ValueKind::kMixedList && !textField) warning.Detail.insert(0, "holds ");
    warnings_->push_back(std::move(warning));
  }

  uint64_t line_;
  const std::vector<ModeSchema>& modes_;
  RequestGlance* glance_;
  std::vector<InputWarning>* warnings_;
  const ModeSchema* mode_ = nullptr;
  bool groupKnown_ = false;
  bool seenGroup_ = false;
  bool seenSpell_ = false;
  bool inSpell_ = true;
  Where where_ = Where::kDocument;
  Where resume_ = Where::kDocument;
  RootMember rootMember_ = RootMember::kOther;
  uint64_t skip_ = 0;
  std::string_view name_;  // the member being read
  std::string nameCopy_;   // its text when the reader's buffer held it
  // The mode's list fields on each level (spell, record); with more than
  // room for, Judge looks in the schema.
  struct ListFields {
    std::array<std::string_view, 8> names;
    std::size_t count = 0;
  };
  std::array<ListFields, 2> listFields_;
  ValueKind listKind_ = ValueKind::kTextList;
  ValueKind elementKind_ = ValueKind::kText;
  std::string element_;
  std::vector<Pending> pending_;
};

std::string Capitals(std::string text) {
  UpperAscii(text);
  return text;
}

bool IsPlaceholder(std::string_view value) {
  static constexpr std::string_view kPlaceholders[] = {"nan", "null", "none", "n/a", "#n/a"};
  for (std::string_view placeholder : kPlaceholders) {
    if (value.size() != placeholder.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < value.size() && same; ++i) {
      char c = value[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == placeholder[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

std::string_view WarningKindName(WarningKind kind) {
  switch (kind) {
    case WarningKind::kNotText: return "member not a text";
    case WarningKind::kNotTextList: return "list member not a list of texts";
    case WarningKind::kUnreadableLine: return "unreadable line";
    case WarningKind::kDottedCode: return "code with a dot";
    case WarningKind::kLowerCaseCode: return "code in lower case";
    case WarningKind::kPlaceholder: return "placeholder for a missing value";
    case WarningKind::kUnusedColumns: return "unused columns";
  }
  return "";
}

std::string DescribeWarning(const InputWarning& warning) {
  const std::string field = Quoted(warning.Field);
  switch (warning.Kind) {
    case WarningKind::kNotText:
      if (warning.Detail == "a list") {
        return field + " is a list, which the plug-in ignores for a single field: write it as a text";
      }
      if (warning.Detail == "null") {
        return field + " is null, which the plug-in ignores: write it as a text, or leave it out";
      }
      if (warning.Detail == "an object") return field + " is an object, which the plug-in ignores";
      return field + " is " + warning.Detail + " (" + warning.Value +
             "), which the plug-in ignores: write it as a text, " + Quoted(warning.Value);
    case WarningKind::kNotTextList:
      if (warning.Detail == "a text") {
        return field + " is a text, which the plug-in ignores for a list field: write it as a list of texts, [" +
               Quoted(warning.Value) + "]";
      }
      if (warning.Detail.starts_with("holds ")) {
        std::string what = warning.Detail.substr(6);
        if (!warning.Value.empty()) what += " (" + warning.Value + ")";
        return field + " holds " + what + ", which the plug-in skips: write every element as a text";
      }
      return field + " is " + warning.Detail + ", which the plug-in ignores: write it as a list of texts";
    case WarningKind::kUnreadableLine:
      return warning.Detail.empty() ? "not a request the plug-in can read; answered {}" : warning.Detail;
    case WarningKind::kDottedCode: {
      std::string plain;
      for (char c : warning.Value) {
        if (c != '.') plain.push_back(c);
      }
      return field + " holds " + Quoted(warning.Value) + ": the reference data writes codes without a dot, " +
             Quoted(plain) + "; passed on as it stands";
    }
    case WarningKind::kLowerCaseCode:
      return field + " holds " + Quoted(warning.Value) + ": the reference data writes codes in capitals, " +
             Quoted(Capitals(warning.Value)) + "; passed on as it stands";
    case WarningKind::kPlaceholder:
      return field + " holds " + Quoted(warning.Value) +
             ", which stands for a missing value: leave the cell empty; passed on as it stands";
    case WarningKind::kUnusedColumns:
      return "columns that set no field of the mode, ignored: " + warning.Field;
  }
  return "";
}

void InspectRequest(std::string_view json, uint64_t line, const std::vector<ModeSchema>& modes,
                    RequestGlance* glance, std::vector<InputWarning>* warnings) {
  *glance = RequestGlance{};
  GlanceHandler handler(line, modes, glance, warnings);
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(json.data(), json.size());
  rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream, handler);
  if (result.IsError()) {
    glance->Readable = false;
    return;
  }
  handler.Finish();
}

void InspectReadRequest(std::string_view json, uint64_t line, const std::vector<ModeSchema>& modes,
                        RequestGlance* glance, std::vector<InputWarning>* warnings) {
  *glance = RequestGlance{};
  const std::size_t before = warnings->size();
  GlanceHandler handler(line, modes, glance, warnings);
  if (ScanJson(json, handler)) {
    handler.Finish();
    return;
  }
  warnings->resize(before);
  InspectRequest(json, line, modes, glance, warnings);
}

RequestInspector::RequestInspector(const std::vector<ModeSchema>& modes) : modes_(modes) {
  for (const ModeSchema& mode : modes) {
    ModeFields& fields = fields_.emplace_back(ModeFields{.mode = &mode, .levels = {}});
    for (std::size_t level = 0; level < 2; ++level) {
      for (const SchemaField& field : level == 0 ? mode.InputSpell : mode.InputRecord) {
        if (field.Type == FieldType::kStringArray) {
          fields.levels[level].lists.push_back(field.Name);
          fields.levels[level].lengths |= uint64_t{1} << std::min<std::size_t>(field.Name.size(), 63);
        }
      }
    }
  }
}

void RequestInspector::Inspect(std::string_view json, uint64_t line, RequestGlance* glance,
                               std::vector<InputWarning>* warnings, const ModeSchema** mode) const {
  *glance = RequestGlance{};
  if (ReadUsual(json, glance, mode)) return;
  InspectReadRequest(json, line, modes_, glance, warnings);
  *mode = FindMode(modes_, glance->Group);
}

// As GlanceHandler::IsListField: a mode with more list fields than it keeps
// names of looks the name up in the schema.
[[gnu::always_inline]] inline bool RequestInspector::IsList(const ModeFields& fields, bool spell, std::string_view name) const {
  const Level& names = fields.levels[spell ? 0 : 1];
  const std::vector<std::string_view>& lists = names.lists;
  if (lists.size() > 8) {
    const SchemaField* field = fields.mode->FindInput(spell, name);
    return field != nullptr && field->Type == FieldType::kStringArray;
  }
  // Most names are of a length no list name has.
  if ((names.lengths >> std::min<std::size_t>(name.size(), 63) & 1) == 0) return false;
  for (std::string_view list : lists) {
    if (list == name) return true;
  }
  return false;
}

// A request of the usual shape without a warning: true, with *glance and
// *mode as the general reader would give them. False for anything else,
// also for a member the general reader would warn of, and then *glance is
// to be read again.
bool RequestInspector::ReadUsual(std::string_view json, RequestGlance* glance, const ModeSchema** mode) const {
  ShapeCursor cursor(json);
  if (!cursor.Take('{')) return false;
  const ModeFields* fields = nullptr;
  bool group = false, spell = false, more = true;
  if (cursor.Peek() == '}') {
    cursor.Take('}');
    more = false;
  }
  while (more) {
    std::string_view name;
    if (!cursor.Key(&name)) return false;
    if (ShapeCursor::Is(name, "Group") && !group && !spell) {
      std::string_view text;
      if (!cursor.PlainText(&text)) return false;
      group = true;
      glance->Group.assign(text);
      for (const ModeFields& candidate : fields_) {
        if (candidate.mode->Name == text) {
          fields = &candidate;
          break;
        }
      }
    } else if (ShapeCursor::Is(name, "Spell") && group && !spell) {
      spell = true;
      if (!ReadRecord(cursor, fields, /*spell=*/true, glance)) return false;
    } else {
      return false;
    }
    if (!cursor.Next('}', &more)) return false;
  }
  if (!cursor.AtEnd()) return false;
  glance->Readable = true;
  *mode = fields != nullptr ? fields->mode : nullptr;
  return true;
}

// The spell's or an episode's object, its members judged as Judge would
// judge them, and false at the first it would warn of.
bool RequestInspector::ReadRecord(ShapeCursor& cursor, const ModeFields* fields, bool spell,
                                  RequestGlance* glance) const {
  if (!cursor.Take('{')) return false;
  bool more = true;
  if (cursor.Peek() == '}') {
    cursor.Take('}');
    return true;
  }
  while (more) {
    std::string_view name;
    if (!cursor.Key(&name)) return false;
    const char first = cursor.Peek();
    if (first == '"') {
      std::string_view text;
      if (!cursor.PlainText(&text)) return false;
      if (fields != nullptr && IsList(*fields, spell, name)) return false;  // a text for a list field
      if (spell && ShapeCursor::Is(name, "Id")) glance->SpellId.assign(text);
    } else if (first != '[') {
      return false;  // a number, true, false, null or an object
    } else if (spell && ShapeCursor::Is(name, "Episodes")) {
      cursor.Take('[');
      bool element = cursor.Peek() != ']';
      if (!element) cursor.Take(']');
      while (element) {
        if (!ReadRecord(cursor, fields, /*spell=*/false, glance) || !cursor.Next(']', &element)) return false;
      }
    } else {
      cursor.Take('[');
      bool element = cursor.Peek() != ']';
      if (!element) cursor.Take(']');
      while (element) {
        std::string_view text;
        if (!cursor.PlainText(&text) || !cursor.Next(']', &element)) return false;
      }
      if (fields != nullptr && !IsList(*fields, spell, name)) {
        const SchemaField* field = fields->mode->FindInput(spell, name);
        if (field != nullptr && field->Type == FieldType::kString) return false;  // a list for a text field
      }
    }
    if (!cursor.Next('}', &more)) return false;
  }
  return true;
}

void CheckCell(const SchemaField& field, std::string_view value, uint64_t line,
               std::vector<InputWarning>* warnings) {
  auto warn = [&](WarningKind kind) {
    warnings->push_back(InputWarning{.Kind = kind, .Line = line, .Field = field.Name, .Value = std::string(value)});
  };
  if (IsPlaceholder(value)) {
    warn(WarningKind::kPlaceholder);
    return;
  }
  if (field.Type != FieldType::kStringArray) return;
  if (value.find('.') != std::string_view::npos) warn(WarningKind::kDottedCode);
  for (char c : value) {
    if (c >= 'a' && c <= 'z') {
      warn(WarningKind::kLowerCaseCode);
      break;
    }
  }
}

}  // namespace vn::batch
