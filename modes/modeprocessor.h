// The interface of one grouping method (mode).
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

// Holds the four published field lists of a mode; modes derive from it to
// share the slot implementations.
class ModeFieldLists {
 public:
  const FieldNameList& OutputSpellList() const { return outputSpell_; }
  const FieldNameList& OutputEpisodeList() const { return outputEpisode_; }
  const FieldNameList& InputSpellList() const { return inputSpell_; }
  const FieldNameList& InputEpisodeList() const { return inputEpisode_; }

 protected:
  void ClearFieldLists() {
    outputSpell_.clear();
    outputEpisode_.clear();
    inputSpell_.clear();
    inputEpisode_.clear();
  }
  FieldNameList outputSpell_;
  FieldNameList outputEpisode_;
  FieldNameList inputSpell_;
  FieldNameList inputEpisode_;
};

}  // namespace vn

// Declares the four field-list slots of a mode class deriving from both
// IModeProcessor and ModeFieldLists.
#define VN_MODE_FIELD_LIST_SLOTS                                                          \
  const ::vn::FieldNameList& OutputSpellFields() const override { return outputSpell_; }     \
  const ::vn::FieldNameList& OutputEpisodeFields() const override { return outputEpisode_; } \
  const ::vn::FieldNameList& InputSpellFields() const override { return inputSpell_; }       \
  const ::vn::FieldNameList& InputEpisodeFields() const override { return inputEpisode_; }

#endif  // VN_MODES_MODEPROCESSOR_H_
