#include "plugin/schemawriter.h"

#include <string_view>

#include "model/catalogue.h"
#include "model/fieldattributes.h"
#include "modes/registry.h"
#include "plugin/jsonwriter.h"
#include "plugin/replybuffer.h"

namespace vn {
namespace {

std::string_view TypeOf(std::string_view field) {
  switch (DataItemKind(field)) {
    case kItemSingle:
      return "string";
    case kItemList:
      return "stringarray";
    default:
      return "default";
  }
}

void WriteAttributes(JsonWriter& writer, std::string_view mode, std::string_view field) {
  if (const AttributeList* attributes = AttributesFor(mode, field)) {
    for (const Attribute& attribute : *attributes) writer.Member(attribute.Name, attribute.Value);
  }
}

// {"Name":name,"Type":type ...}: the entry is left open for attributes.
void OpenEntry(JsonWriter& writer, std::string_view name, std::string_view type) {
  writer.StartObject();
  writer.Member("Name", name);
  writer.Member("Type", type);
}

void FixedEntry(JsonWriter& writer, std::string_view name, std::string_view type) {
  OpenEntry(writer, name, type);
  writer.EndObject();
}

void OutputFields(JsonWriter& writer, std::string_view key, const FieldNameList& names) {
  writer.Key(key);
  writer.StartArray();
  FixedEntry(writer, "Id", "string");
  FixedEntry(writer, "Errors", "errorarray");
  for (const std::string& name : names) FixedEntry(writer, name, TypeOf(name));
  writer.EndArray();
}

void WriteMode(JsonWriter& writer, const IModeProcessor& mode) {
  const std::string_view name = mode.Name();
  writer.StartObject();
  writer.Member("Name", name);
  writer.Member("Description", mode.Description());
  writer.Key("MaxEpisodes");
  writer.Int(mode.MaxEpisodes());
  writer.Key("HideSpellOutput");
  writer.Bool(mode.HideSpellOutput());

  // Spell input is the "Id" alone: the mode's own list is empty in every
  // mode and is not published.
  writer.Key("InputSpellFields");
  writer.StartArray();
  OpenEntry(writer, "Id", "string");
  WriteAttributes(writer, name, "Id");
  writer.EndObject();
  writer.EndArray();

  writer.Key("InputEpisodeFields");
  writer.StartArray();
  OpenEntry(writer, "Id", "string");
  writer.Member("required", "true");
  writer.EndObject();
  for (const std::string& field : mode.InputEpisodeFields()) {
    OpenEntry(writer, field, TypeOf(field));
    WriteAttributes(writer, name, field);
    writer.EndObject();
  }
  writer.EndArray();

  OutputFields(writer, "OutputSpellFields", mode.OutputSpellFields());
  OutputFields(writer, "OutputEpisodeFields", mode.OutputEpisodeFields());
  writer.EndObject();
}

}  // namespace

unsigned int WriteSchema(const ModeRegistry& registry, char* buffer, unsigned int size) {
  ReplyBuffer out(buffer, size);
  JsonWriter writer(out);
  writer.StartObject();
  writer.Key("SchemaHeader");
  writer.StartObject();
  writer.Member("Format", "SpellEpisode");
  writer.Member("Version", "1.4");
  writer.EndObject();
  writer.Key("SpellEpisode");
  writer.StartObject();
  writer.Key("Modes");
  writer.StartArray();
  for (std::string_view name : SchemaModeOrder()) {
    if (const IModeProcessor* mode = FindMode(registry, name)) WriteMode(writer, *mode);
  }
  writer.EndArray();
  writer.EndObject();
  writer.EndObject();
  return out.Result();
}

}  // namespace vn

