#include "tools/batch/schema.h"

#include <rapidjson/document.h>

namespace vn::batch {
namespace {

FieldType TypeOf(std::string_view type) {
  if (type == "string") return FieldType::kString;
  if (type == "stringarray") return FieldType::kStringArray;
  if (type == "errorarray") return FieldType::kErrorArray;
  return FieldType::kOther;
}

void ReadFields(const rapidjson::Value& mode, const char* member, std::vector<SchemaField>* fields) {
  auto found = mode.FindMember(member);
  if (found == mode.MemberEnd() || !found->value.IsArray()) return;
  for (const rapidjson::Value& field : found->value.GetArray()) {
    if (!field.IsObject()) continue;
    auto name = field.FindMember("Name");
    auto type = field.FindMember("Type");
    if (name == field.MemberEnd() || !name->value.IsString()) continue;
    fields->push_back(SchemaField{
        .Name = std::string(name->value.GetString(), name->value.GetStringLength()),
        .Type = type != field.MemberEnd() && type->value.IsString()
                    ? TypeOf(std::string_view(type->value.GetString(), type->value.GetStringLength()))
                    : FieldType::kOther});
  }
}

}  // namespace

const SchemaField* ModeSchema::FindInput(bool spellLevel, std::string_view name) const {
  for (const SchemaField& field : spellLevel ? InputSpell : InputRecord) {
    if (field.Name == name) return &field;
  }
  return nullptr;
}

bool ReadSchema(std::string_view document, std::vector<ModeSchema>* modes, std::string* error) {
  rapidjson::Document root;
  root.Parse(document.data(), document.size());
  if (root.HasParseError() || !root.IsObject()) {
    *error = "the schema is not a JSON object";
    return false;
  }
  auto body = root.FindMember("SpellEpisode");
  if (body == root.MemberEnd() || !body->value.IsObject()) {
    *error = "the schema has no \"SpellEpisode\" object";
    return false;
  }
  auto list = body->value.FindMember("Modes");
  if (list == body->value.MemberEnd() || !list->value.IsArray()) {
    *error = "the schema has no \"Modes\" list";
    return false;
  }
  modes->clear();
  for (const rapidjson::Value& mode : list->value.GetArray()) {
    if (!mode.IsObject()) continue;
    auto name = mode.FindMember("Name");
    if (name == mode.MemberEnd() || !name->value.IsString()) continue;
    ModeSchema schema;
    schema.Name.assign(name->value.GetString(), name->value.GetStringLength());
    auto hide = mode.FindMember("HideSpellOutput");
    schema.HideSpellOutput = hide != mode.MemberEnd() && hide->value.IsBool() && hide->value.GetBool();
    ReadFields(mode, "InputSpellFields", &schema.InputSpell);
    ReadFields(mode, "InputEpisodeFields", &schema.InputRecord);
    ReadFields(mode, "OutputSpellFields", &schema.OutputSpell);
    ReadFields(mode, "OutputEpisodeFields", &schema.OutputRecord);
    modes->push_back(std::move(schema));
  }
  return true;
}

const ModeSchema* FindMode(const std::vector<ModeSchema>& modes, std::string_view name) {
  for (const ModeSchema& mode : modes) {
    if (mode.Name == name) return &mode;
  }
  return nullptr;
}

}  // namespace vn::batch
