#include "model/catalogue.h"

#include <string>

#include "model/text.h"

namespace vn {
namespace {

const char* const kListItems[] = {
    "UnbundledHRG", "Procedure", "ProcedureOld", "CCAC",        "RenalBBV", "Treat", "Invest",
    "ACCDays",      "Diagnosis", "DiagnosisCC",  "EpiDurArray", "SSC",      "SpellSSC", "BP",
};

const char* const kSingleItems[] = {
    "HRG",           "ALT_HRG",        "GroupingMethodFlag",
    "DGVP",          "Loopback1",      "Loopback2",
    "Loopback3",     "Id",             "Age",
    "SEX",           "RenalMod",       "RenalSite",
    "RenalAccess",   "HBV",            "HCV",
    "HIV",           "MAINSPEF",       "TRETSPEF",
    "FIRSTATT",      "AEPatGroup",     "ACC_CCUF",
    "BCSD",          "ACSD",           "BRSD",
    "ARSD",          "RSD",            "NSD",
    "DSD",           "LSD",            "CCL2D",
    "CCL3D",         "CC_Start_Date",  "CC_Discharge_Date",
    "Calc_CC_Days",  "Flag",           "PCC_CCUF",
    "PerWt",         "PerWtBand",      "GestLen",
    "Age_days",      "NCC_CCUF",       "CCDate",
    "DISDATE",       "EpiCount",       "ADMISORC",
    "ADMIMETH",      "CLASSPAT",       "CRITICALCAREDAYS",
    "DISDEST",       "DISMETH",        "EpiDur",
    "REHABILITATIONDAYS", "NEOCARE",   "PBC",
    "SPCDAYS",       "SpellReportFlag", "PDiag",
    "SDiag",         "AgeType",        "AdmiType",
    "AdmiTypeNE",    "PSSCLASSPAT",    "PSSAge",
    "PROCODET",      "ReportingEpiDur", "Trimpoint",
    "ExcessBeddays", "SpellReportingEpiDur", "SpellTrimpoint",
    "SpellExcessBeddays", "EpiDurV",   "EpiDurValue",
    "SpellEpiDurValue",
};

const TextMap<ItemKind>& Catalogue() {
  static const TextMap<ItemKind>* const catalogue = [] {
    auto* map = new TextMap<ItemKind>();
    for (const char* name : kListItems) map->emplace(name, kItemList);
    for (const char* name : kSingleItems) map->emplace(name, kItemSingle);
    return map;
  }();
  return *catalogue;
}

// Built while the library loads, before any export can run.
[[maybe_unused]] const TextMap<ItemKind>& kCatalogueAtLoad = Catalogue();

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

ItemKind DataItemKind(std::string_view name) {
  const ItemKind* kind = FindIn(Catalogue(), name);
  return kind == nullptr ? kItemUnknown : *kind;
}

int DataItemCount() { return static_cast<int>(Catalogue().size()); }

std::string_view MessageText(int32_t messageId) {
  if (messageId < 0 || messageId >= static_cast<int32_t>(sizeof kMessages / sizeof kMessages[0])) return {};
  return kMessages[messageId];
}

std::string_view SectionText(int32_t sectionId) {
  if (sectionId < 0 || sectionId >= static_cast<int32_t>(sizeof kSections / sizeof kSections[0])) return {};
  return kSections[sectionId];
}

}  // namespace vn
