#include "modes/apc/apcprocessor.h"

namespace vn {

bool APCProcessor::Prepare(ReferenceData& /*data*/) {
  ClearFieldLists();
  return false;
}

bool APCProcessor::Group(SpellData& /*spell*/) const { return false; }

}  // namespace vn
