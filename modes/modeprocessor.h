// The interface of one grouping method (mode); modes/modekit.h implements
// what every mode shares.
#ifndef VN_MODES_MODEPROCESSOR_H_
#define VN_MODES_MODEPROCESSOR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/record.h"

namespace vn {

class ReferenceData;

using FieldNameList = std::vector<std::string>;

// The bytes a JSON reply writes before a field's value when the field
// follows another member of its object: a comma, the name in quotes, a
// colon and the value's opening quote (a single) or bracket (a list).
// Known names need no escape, so the bytes are those of the name.
struct MemberLead {
  static constexpr std::size_t kCapacity = 32;
  char Bytes[kCapacity] = {};  // zeros beyond Length
  uint8_t Length = 0;          // 0 for a field the reply never shows
};
static_assert(detail::kKnownFieldIndex.LongestName + 6 <= MemberLead::kCapacity, "a lead holds the longest name");

// A field of the reply with what writing it takes, worked out once: its key,
// its kind in the catalogue and its lead.
struct OutputField {
  FieldKey Key;
  ItemKind Kind;
  MemberLead Lead;
};

// The field of `key` resolved: the lead of a single or a list field, none
// for a name of another kind (a working field, or a name not known).
inline OutputField ResolveOutputField(const FieldKey& key) {
  const ItemKind kind = KindOf(key);
  OutputField field{key, kind, {}};
  if (kind != kItemSingle && kind != kItemList) return field;
  std::size_t n = 0;
  field.Lead.Bytes[n++] = ',';
  field.Lead.Bytes[n++] = '"';
  for (char c : key.Name()) field.Lead.Bytes[n++] = c;
  field.Lead.Bytes[n++] = '"';
  field.Lead.Bytes[n++] = ':';
  field.Lead.Bytes[n++] = kind == kItemSingle ? '"' : '[';
  field.Lead.Length = static_cast<uint8_t>(n);
  return field;
}
using OutputFieldList = std::vector<OutputField>;

// Contract:
//  - Name and Description return constant texts owned by the library.
//  - Prepare is called once per preparation, after the reference data has
//    loaded; it rebuilds the mode's bindings, validators and field lists
//    from empty, and returns false when something it needs is missing (the
//    mode stays registered and still receives requests).
//  - Group handles one request. It must not change the mode object: after
//    preparation it runs on several threads at once, and all per-request
//    state lives in the SpellData and in locals. It returns false only when
//    the request could not be handled at all.
class IModeProcessor {
 public:
  virtual ~IModeProcessor() = default;
  virtual const char* Name() const = 0;
  virtual const char* Description() const = 0;
  virtual bool Prepare(ReferenceData& data) = 0;
  virtual bool Group(SpellData& spell) const = 0;
  virtual const FieldNameList& OutputSpellFields() const = 0;
  virtual const FieldNameList& OutputEpisodeFields() const = 0;
  virtual const FieldNameList& InputSpellFields() const = 0;
  virtual const FieldNameList& InputEpisodeFields() const = 0;
  virtual int32_t MaxEpisodes() const = 0;
  virtual bool HideSpellOutput() const = 0;
  // The output field lists resolved (the same names in the same order), or
  // null: then the reply resolves each name as it writes it.
  virtual const OutputFieldList* ResolvedOutputSpellFields() const { return nullptr; }
  virtual const OutputFieldList* ResolvedOutputEpisodeFields() const { return nullptr; }
};

}  // namespace vn

#endif  // VN_MODES_MODEPROCESSOR_H_
