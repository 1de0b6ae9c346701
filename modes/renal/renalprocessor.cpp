#include "modes/renal/renalprocessor.h"

namespace vn {

bool RenalProcessor::Prepare(ReferenceData& /*data*/) {
  ClearFieldLists();
  return false;
}

bool RenalProcessor::Group(SpellData& /*spell*/) const { return false; }

}  // namespace vn
