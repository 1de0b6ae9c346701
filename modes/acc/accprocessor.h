// The grouping method for adult critical care ("ACC").
#ifndef VN_MODES_ACC_ACCPROCESSOR_H_
#define VN_MODES_ACC_ACCPROCESSOR_H_

#include "plugin/modeprocessor.h"
#include "refdata/referencedata.h"

namespace vn {

class ACCProcessor final : public IModeProcessor, private ModeFieldLists {
 public:
  const char* Name() const override { return "ACC"; }
  const char* Description() const override { return "Adult Critical Care (ACC)"; }
  bool Prepare(ReferenceData& data) override;
  bool Group(SpellData& spell) const override;
  VN_MODE_FIELD_LIST_SLOTS
  int32_t MaxEpisodes() const override { return 1; }
  bool HideSpellOutput() const override { return true; }
};

}  // namespace vn

#endif  // VN_MODES_ACC_ACCPROCESSOR_H_
