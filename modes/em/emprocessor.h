// The grouping method for emergency medicine ("EM").
#ifndef VN_MODES_EM_EMPROCESSOR_H_
#define VN_MODES_EM_EMPROCESSOR_H_

#include "plugin/modeprocessor.h"
#include "refdata/referencedata.h"

namespace vn {

class EMProcessor final : public IModeProcessor, private ModeFieldLists {
 public:
  const char* Name() const override { return "EM"; }
  const char* Description() const override { return "Emergency Medicine (EM)"; }
  bool Prepare(ReferenceData& data) override;
  bool Group(SpellData& spell) const override;
  VN_MODE_FIELD_LIST_SLOTS
  int32_t MaxEpisodes() const override { return 1; }
  bool HideSpellOutput() const override { return true; }
};

}  // namespace vn

#endif  // VN_MODES_EM_EMPROCESSOR_H_
