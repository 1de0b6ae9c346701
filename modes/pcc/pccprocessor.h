// The grouping method for paediatric critical care ("PCC").
#ifndef VN_MODES_PCC_PCCPROCESSOR_H_
#define VN_MODES_PCC_PCCPROCESSOR_H_

#include "plugin/modeprocessor.h"
#include "refdata/referencedata.h"

namespace vn {

class PCCProcessor final : public IModeProcessor, private ModeFieldLists {
 public:
  const char* Name() const override { return "PCC"; }
  const char* Description() const override { return "Paediatric Critical Care (PCC)"; }
  bool Prepare(ReferenceData& data) override;
  bool Group(SpellData& spell) const override;
  VN_MODE_FIELD_LIST_SLOTS
  int32_t MaxEpisodes() const override { return 99; }
  bool HideSpellOutput() const override { return true; }
};

}  // namespace vn

#endif  // VN_MODES_PCC_PCCPROCESSOR_H_
