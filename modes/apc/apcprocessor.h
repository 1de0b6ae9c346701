// The grouping method for admitted patient care ("APC").
#ifndef VN_MODES_APC_APCPROCESSOR_H_
#define VN_MODES_APC_APCPROCESSOR_H_

#include "plugin/modeprocessor.h"
#include "refdata/referencedata.h"

namespace vn {

class APCProcessor final : public IModeProcessor, private ModeFieldLists {
 public:
  const char* Name() const override { return "APC"; }
  const char* Description() const override { return "Admitted Patient Care (APC)"; }
  bool Prepare(ReferenceData& data) override;
  bool Group(SpellData& spell) const override;
  VN_MODE_FIELD_LIST_SLOTS
  int32_t MaxEpisodes() const override { return 87; }
  bool HideSpellOutput() const override { return false; }
};

}  // namespace vn

#endif  // VN_MODES_APC_APCPROCESSOR_H_
