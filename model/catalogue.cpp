#include "model/catalogue.h"

#include <string>

#include "model/fieldnames.h"

namespace vn {
namespace {

const char* const kMessages[] = {
    "",
    "Backwards compatibility",
    "is blank",
    "is invalid",
    "UZ01 - Invalid Primary Diagnosis",
    "UZ02 - Poorly Coded Primary Diagnosis",
    "is not unique in the spell",
    "Spell exceeds 87 episodes",
    "rises by more than expected in the spell",
    "falls in episodes in the spell",
    "is inconsistent in spell",
    "UZ05 - Invalid procedure for Casemix grouping purposes",
    "UZ06 - Poorly coded procedure for Casemix grouping purposes",
    "UZ14 - Renal (NRD) Error",
    "UZ11 - Neonatal Critical Care Error",
    "UZ21 - CCAC Inappropriate for NCC",
    "UZ13 - ACC grouping error",
    "UZ03 - Diagnosis Conflicts with Age",
    "UZ04 - Diagnosis Conflicts with Anatomical Site",
    "UZ15 - Burns primary diagnosis code of unspecified body region or with no subsequent total "
    "body surface area(TBSA) code",
};

const char* const kSections[] = {"episode", "spell"};

}  // namespace

// The catalogue is the known fields of kind single or list (model/fieldnames.h).
ItemKind DataItemKind(std::string_view name) {
  const int number = FieldNumberOf(name);
  return number < 0 ? kItemUnknown : kKnownFields[number].Kind;
}

int DataItemCount() {
  static const int count = [] {
    int items = 0;
    for (const KnownField& field : kKnownFields) items += field.Kind != kItemUnknown ? 1 : 0;
    return items;
  }();
  return count;
}

std::string_view MessageText(int32_t messageId) {
  if (messageId < 0 || messageId >= static_cast<int32_t>(sizeof kMessages / sizeof kMessages[0])) return {};
  return kMessages[messageId];
}

std::string_view SectionText(int32_t sectionId) {
  if (sectionId < 0 || sectionId >= static_cast<int32_t>(sizeof kSections / sizeof kSections[0])) return {};
  return kSections[sectionId];
}

}  // namespace vn
