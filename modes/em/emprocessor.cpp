#include "modes/em/emprocessor.h"

namespace vn {

bool EMProcessor::Prepare(ReferenceData& /*data*/) {
  ClearFieldLists();
  return false;
}

bool EMProcessor::Group(SpellData& /*spell*/) const { return false; }

}  // namespace vn
