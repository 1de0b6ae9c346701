#include "modes/acc/accprocessor.h"

namespace vn {

bool ACCProcessor::Prepare(ReferenceData& /*data*/) {
  ClearFieldLists();
  return false;
}

bool ACCProcessor::Group(SpellData& /*spell*/) const { return false; }

}  // namespace vn
