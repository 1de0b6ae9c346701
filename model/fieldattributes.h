// The input-field attributes that the schema publishes for the host's data
// entry: whether a field is required, its default, upper-casing, and how it
// behaves when the user copies an episode. The library never applies them.
#ifndef VN_MODEL_FIELDATTRIBUTES_H_
#define VN_MODEL_FIELDATTRIBUTES_H_

#include <string_view>
#include <vector>

#include "model/text.h"

namespace vn {

// One attribute: name and value, both texts (truth values are "true").
struct Attribute {
  std::string_view Name;
  std::string_view Value;
};

// In publishing order.
using AttributeList = std::vector<Attribute>;

// Field name to its attributes, valid in every mode unless overridden.
const TextMap<AttributeList>& FieldAttributeTable();

// Mode name to field name to attributes. An entry replaces the whole
// FieldAttributeTable entry for that mode and field (lists never merge).
const TextMap<TextMap<AttributeList>>& ModeFieldAttributeTable();

// The attributes to publish for `field` in `mode`: the mode's own entry,
// else the common entry, else nullptr (published without attributes).
// Both tables are built while the library loads and never change, so any
// number of threads may call this at once.
const AttributeList* AttributesFor(std::string_view mode, std::string_view field);

}  // namespace vn

#endif  // VN_MODEL_FIELDATTRIBUTES_H_
