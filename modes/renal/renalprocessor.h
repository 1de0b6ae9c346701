// The grouping method for the national renal dataset ("NRD").
#ifndef VN_MODES_RENAL_RENALPROCESSOR_H_
#define VN_MODES_RENAL_RENALPROCESSOR_H_

#include "plugin/modeprocessor.h"
#include "refdata/referencedata.h"

namespace vn {

class RenalProcessor final : public IModeProcessor, private ModeFieldLists {
 public:
  const char* Name() const override { return "NRD"; }
  const char* Description() const override { return "National Renal Dataset (NRD)"; }
  bool Prepare(ReferenceData& data) override;
  bool Group(SpellData& spell) const override;
  VN_MODE_FIELD_LIST_SLOTS
  int32_t MaxEpisodes() const override { return 1; }
  bool HideSpellOutput() const override { return true; }
};

}  // namespace vn

#endif  // VN_MODES_RENAL_RENALPROCESSOR_H_
