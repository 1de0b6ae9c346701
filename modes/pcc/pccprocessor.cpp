#include "modes/pcc/pccprocessor.h"

namespace vn {

bool PCCProcessor::Prepare(ReferenceData& /*data*/) {
  ClearFieldLists();
  return false;
}

bool PCCProcessor::Group(SpellData& /*spell*/) const { return false; }

}  // namespace vn
