#include "model/fieldattributes.h"

namespace vn {
namespace {

constexpr std::string_view kTrue = "true";

AttributeList Required() { return {{"required", kTrue}}; }
AttributeList DefaultOnly(std::string_view value) { return {{"default", value}}; }
// "required", a default, kept when an episode is copied: the common shape of
// most admitted-care and critical-care inputs.
AttributeList RequiredDefaultPersist(std::string_view value) {
  return {{"required", kTrue}, {"default", value}, {"persistOnCopy", kTrue}};
}

TextMap<AttributeList>* BuildFieldTable() {
  auto* table = new TextMap<AttributeList>();
  auto add = [table](std::string_view field, AttributeList list) {
    table->emplace(std::string(field), std::move(list));
  };
  add("Id", {{"persistOnCopy", kTrue}});
  add("PROCODET", {{"default", "XXX"}, {"persistOnCopy", kTrue}});
  add("Diagnosis", {{"uppercase", kTrue}, {"persistOnCopy", kTrue}, {"persistOnCopyLimit", "1"}});
  add("Procedure", {{"uppercase", kTrue}});
  add("Age", {{"required", kTrue}, {"persistOnCopy", kTrue}, {"default", "25"}});
  add("SEX", {{"required", kTrue}, {"persistOnCopy", kTrue}, {"default", "1"}});
  add("DISDATE",
      {{"required", kTrue}, {"default", "20210410"}, {"persistOnCopy", kTrue}, {"date", kTrue}});
  add("MAINSPEF", RequiredDefaultPersist("300"));
  add("TRETSPEF", RequiredDefaultPersist("300"));
  add("FIRSTATT", {{"required", kTrue}, {"default", "1"}});
  add("ACC_CCUF", {{"required", kTrue}, {"default", "01"}});
  for (std::string_view field : {"BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD", "DSD", "LSD", "CCL2D",
                                 "CCL3D"}) {
    add(field, DefaultOnly("1"));
  }
  add("CC_Start_Date", DefaultOnly("20210401"));
  add("CC_Discharge_Date", DefaultOnly("20210401"));
  add("PCC_CCUF", RequiredDefaultPersist("04"));
  add("PerWt", RequiredDefaultPersist("3.000"));
  add("GestLen", RequiredDefaultPersist("40"));
  add("Age_days", {{"required", kTrue}, {"default", "0"}, {"incrementOnCopy", "1"}});
  add("NCC_CCUF", RequiredDefaultPersist("13"));
  add("CCDate",
      {{"required", kTrue}, {"default", "20210401"}, {"incrementOnCopy", "1"}, {"date", kTrue}});
  add("ADMISORC", RequiredDefaultPersist("19"));
  add("ADMIMETH", RequiredDefaultPersist("11"));
  add("DISMETH", RequiredDefaultPersist("1"));
  add("DISDEST", RequiredDefaultPersist("19"));
  add("CLASSPAT", RequiredDefaultPersist("1"));
  add("NEOCARE", {{"default", "8"}, {"persistOnCopy", kTrue}});
  add("EpiDur", RequiredDefaultPersist("0"));
  add("CRITICALCAREDAYS", DefaultOnly("0"));
  add("REHABILITATIONDAYS", DefaultOnly("0"));
  add("SPCDAYS", DefaultOnly("0"));
  add("HBV", DefaultOnly("UNK"));
  add("HCV", DefaultOnly("UNK"));
  add("HIV", DefaultOnly("UNK"));
  add("RenalMod", Required());
  add("RenalSite", Required());
  return table;
}

TextMap<TextMap<AttributeList>>* BuildModeTable() {
  auto* table = new TextMap<TextMap<AttributeList>>();
  auto add = [table](std::string_view mode, std::string_view field, AttributeList list) {
    (*table)[std::string(mode)].emplace(std::string(field), std::move(list));
  };
  add("APC", "Id", {{"required", kTrue}, {"persistOnCopy", kTrue}});
  add("APC", "PROCODET", {{"required", kTrue}, {"default", "XXX"}, {"persistOnCopy", kTrue}});
  add("APC", "Diagnosis",
      {{"required", kTrue},
       {"requiredLimit", "1"},
       {"uppercase", kTrue},
       {"persistOnCopy", kTrue},
       {"persistOnCopyLimit", "1"}});
  add("NRD", "Age", Required());
  add("EM", "Age", Required());
  add("PCC", "Diagnosis", {{"uppercase", kTrue}});
  return table;
}

// Built while the library loads, before any export can run. Never freed:
// the tables must outlive every other static that might publish a schema.
[[maybe_unused]] const TextMap<AttributeList>& kFieldTableAtLoad = FieldAttributeTable();
[[maybe_unused]] const TextMap<TextMap<AttributeList>>& kModeTableAtLoad = ModeFieldAttributeTable();

}  // namespace

const TextMap<AttributeList>& FieldAttributeTable() {
  static const TextMap<AttributeList>* const table = BuildFieldTable();
  return *table;
}

const TextMap<TextMap<AttributeList>>& ModeFieldAttributeTable() {
  static const TextMap<TextMap<AttributeList>>* const table = BuildModeTable();
  return *table;
}

const AttributeList* AttributesFor(std::string_view mode, std::string_view field) {
  if (const TextMap<AttributeList>* modeTable = FindIn(ModeFieldAttributeTable(), mode)) {
    if (const AttributeList* list = FindIn(*modeTable, field)) return list;
  }
  return FindIn(FieldAttributeTable(), field);
}

}  // namespace vn
