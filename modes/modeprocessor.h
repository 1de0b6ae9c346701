// The interface of one grouping method (mode); modes/modekit.h implements
// what every mode shares.
#ifndef VN_MODES_MODEPROCESSOR_H_
#define VN_MODES_MODEPROCESSOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "model/record.h"

namespace vn {

class ReferenceData;

using FieldNameList = std::vector<std::string>;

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
};

}  // namespace vn

#endif  // VN_MODES_MODEPROCESSOR_H_
