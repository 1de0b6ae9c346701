// The grouping method for non-admitted consultations ("NAC").
#ifndef VN_MODES_NAC_NACPROCESSOR_H_
#define VN_MODES_NAC_NACPROCESSOR_H_

#include "plugin/modeprocessor.h"
#include "refdata/referencedata.h"

namespace vn {

class NACProcessor final : public IModeProcessor, private ModeFieldLists {
 public:
  const char* Name() const override { return "NAC"; }
  const char* Description() const override { return "Non-Admitted Consultations (NAC)"; }
  bool Prepare(ReferenceData& data) override;
  bool Group(SpellData& spell) const override;
  VN_MODE_FIELD_LIST_SLOTS
  int32_t MaxEpisodes() const override { return 1; }
  bool HideSpellOutput() const override { return true; }
};

}  // namespace vn

#endif  // VN_MODES_NAC_NACPROCESSOR_H_
