#include "modes/ncc/nccprocessor.h"

namespace vn {

bool NCCProcessor::Prepare(ReferenceData& /*data*/) {
  ClearFieldLists();
  return false;
}

bool NCCProcessor::Group(SpellData& /*spell*/) const { return false; }

}  // namespace vn
