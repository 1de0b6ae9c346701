// The grouping method for neonatal critical care ("NCC").
#ifndef VN_MODES_NCC_NCCPROCESSOR_H_
#define VN_MODES_NCC_NCCPROCESSOR_H_

#include "plugin/modeprocessor.h"
#include "refdata/referencedata.h"

namespace vn {

class NCCProcessor final : public IModeProcessor, private ModeFieldLists {
 public:
  const char* Name() const override { return "NCC"; }
  const char* Description() const override { return "Neonatal Critical Care (NCC)"; }
  bool Prepare(ReferenceData& data) override;
  bool Group(SpellData& spell) const override;
  VN_MODE_FIELD_LIST_SLOTS
  int32_t MaxEpisodes() const override { return 99; }
  bool HideSpellOutput() const override { return true; }
};

}  // namespace vn

#endif  // VN_MODES_NCC_NCCPROCESSOR_H_
