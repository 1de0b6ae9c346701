#include "modes/nac/nacprocessor.h"

namespace vn {

bool NACProcessor::Prepare(ReferenceData& /*data*/) {
  ClearFieldLists();
  return false;
}

bool NACProcessor::Group(SpellData& /*spell*/) const { return false; }

}  // namespace vn
