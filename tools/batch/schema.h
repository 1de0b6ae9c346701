// The fields of each grouping method as the plug-in's schema document
// names them: what a request may carry and what a reply holds, with their
// types. The batch tools take every column rule and table layout from here,
// never from a copy of their own.
#ifndef VN_TOOLS_BATCH_SCHEMA_H_
#define VN_TOOLS_BATCH_SCHEMA_H_

#include <string>
#include <string_view>
#include <vector>

namespace vn::batch {

enum class FieldType {
  kString,       // "string"
  kStringArray,  // "stringarray": a list of codes
  kErrorArray,   // "errorarray": the reply's errors
  kOther,
};

struct SchemaField {
  std::string Name;
  FieldType Type = FieldType::kOther;
};

struct ModeSchema {
  std::string Name;
  bool HideSpellOutput = false;
  std::vector<SchemaField> InputSpell;   // "InputSpellFields"
  std::vector<SchemaField> InputRecord;  // "InputEpisodeFields"
  std::vector<SchemaField> OutputSpell;
  std::vector<SchemaField> OutputRecord;

  // The input field of that name on one level, or null.
  const SchemaField* FindInput(bool spellLevel, std::string_view name) const;
};

// Reads the schema document (as CS_GetSchema writes it) into one entry per
// mode, in document order. False, with the reason in *error, when the text
// is not such a document.
bool ReadSchema(std::string_view document, std::vector<ModeSchema>* modes, std::string* error);

// The mode of that name, or null.
const ModeSchema* FindMode(const std::vector<ModeSchema>& modes, std::string_view name);

}  // namespace vn::batch

#endif  // VN_TOOLS_BATCH_SCHEMA_H_
