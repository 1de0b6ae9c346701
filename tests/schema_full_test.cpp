// The whole schema document after preparing the sample data: every mode in
// its fixed order, with its limits, its field lists, the types from the
// data-item catalogue and the input attributes of each field for that mode.
// The expected text is written out from the field-attribute tables and the
// field lists each mode publishes.
#include <gtest/gtest.h>

#include <string>

#include "tests/testsupport.h"

namespace vn {
namespace {

// Field entries, written out once where several modes share them.
#define ID_OUT R"j({"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"})j"
#define ID_IN R"j({"Name":"Id","Type":"string","required":"true"})j"
#define ID_SPELL R"j("InputSpellFields":[{"Name":"Id","Type":"string","persistOnCopy":"true"}])j"

const char kApc[] =
    R"j({"Name":"APC","Description":"Admitted Patient Care (APC)","MaxEpisodes":87,"HideSpellOutput":false,)j"
    R"j("InputSpellFields":[{"Name":"Id","Type":"string","required":"true","persistOnCopy":"true"}],)j"
    R"j("InputEpisodeFields":[)j" ID_IN
    R"j(,{"Name":"PROCODET","Type":"string","required":"true","default":"XXX","persistOnCopy":"true"})j"
    R"j(,{"Name":"Age","Type":"string","required":"true","persistOnCopy":"true","default":"25"})j"
    R"j(,{"Name":"SEX","Type":"string","required":"true","persistOnCopy":"true","default":"1"})j"
    R"j(,{"Name":"CLASSPAT","Type":"string","required":"true","default":"1","persistOnCopy":"true"})j"
    R"j(,{"Name":"ADMISORC","Type":"string","required":"true","default":"19","persistOnCopy":"true"})j"
    R"j(,{"Name":"ADMIMETH","Type":"string","required":"true","default":"11","persistOnCopy":"true"})j"
    R"j(,{"Name":"DISDEST","Type":"string","required":"true","default":"19","persistOnCopy":"true"})j"
    R"j(,{"Name":"DISMETH","Type":"string","required":"true","default":"1","persistOnCopy":"true"})j"
    R"j(,{"Name":"EpiDur","Type":"string","required":"true","default":"0","persistOnCopy":"true"})j"
    R"j(,{"Name":"MAINSPEF","Type":"string","required":"true","default":"300","persistOnCopy":"true"})j"
    R"j(,{"Name":"NEOCARE","Type":"string","default":"8","persistOnCopy":"true"})j"
    R"j(,{"Name":"TRETSPEF","Type":"string","required":"true","default":"300","persistOnCopy":"true"})j"
    R"j(,{"Name":"Diagnosis","Type":"stringarray","required":"true","requiredLimit":"1","uppercase":"true",)j"
    R"j("persistOnCopy":"true","persistOnCopyLimit":"1"})j"
    R"j(,{"Name":"Procedure","Type":"stringarray","uppercase":"true"})j"
    R"j(,{"Name":"CRITICALCAREDAYS","Type":"string","default":"0"})j"
    R"j(,{"Name":"REHABILITATIONDAYS","Type":"string","default":"0"})j"
    R"j(,{"Name":"SPCDAYS","Type":"string","default":"0"}],)j"
    R"j("OutputSpellFields":[)j" ID_OUT
    R"j(,{"Name":"HRG","Type":"string"},{"Name":"GroupingMethodFlag","Type":"string"},{"Name":"DGVP","Type":"string"})j"
    R"j(,{"Name":"PDiag","Type":"string"},{"Name":"SDiag","Type":"string"},{"Name":"EpiCount","Type":"string"})j"
    R"j(,{"Name":"EpiDur","Type":"string"},{"Name":"CRITICALCAREDAYS","Type":"string"},{"Name":"PBC","Type":"string"})j"
    R"j(,{"Name":"UnbundledHRG","Type":"stringarray"},{"Name":"SpellSSC","Type":"stringarray"})j"
    R"j(,{"Name":"BP","Type":"stringarray"}],)j"
    R"j("OutputEpisodeFields":[)j" ID_OUT
    R"j(,{"Name":"HRG","Type":"string"},{"Name":"GroupingMethodFlag","Type":"string"},{"Name":"DGVP","Type":"string"})j"
    R"j(,{"Name":"PBC","Type":"string"},{"Name":"EpiDur","Type":"string"},{"Name":"SpellReportFlag","Type":"string"})j"
    R"j(,{"Name":"UnbundledHRG","Type":"stringarray"},{"Name":"SSC","Type":"stringarray"}]})j";

const char kNac[] =
    R"j({"Name":"NAC","Description":"Non-Admitted Consultations (NAC)","MaxEpisodes":1,"HideSpellOutput":true,)j" ID_SPELL
    R"j(,"InputEpisodeFields":[)j" ID_IN
    R"j(,{"Name":"Age","Type":"string","required":"true","persistOnCopy":"true","default":"25"})j"
    R"j(,{"Name":"SEX","Type":"string","required":"true","persistOnCopy":"true","default":"1"})j"
    R"j(,{"Name":"MAINSPEF","Type":"string","required":"true","default":"300","persistOnCopy":"true"})j"
    R"j(,{"Name":"TRETSPEF","Type":"string","required":"true","default":"300","persistOnCopy":"true"})j"
    R"j(,{"Name":"FIRSTATT","Type":"string","required":"true","default":"1"})j"
    R"j(,{"Name":"Procedure","Type":"stringarray","uppercase":"true"}],)j"
    R"j("OutputSpellFields":[)j" ID_OUT R"j(],)j"
    R"j("OutputEpisodeFields":[)j" ID_OUT
    R"j(,{"Name":"HRG","Type":"string"},{"Name":"GroupingMethodFlag","Type":"string"},{"Name":"DGVP","Type":"string"})j"
    R"j(,{"Name":"ALT_HRG","Type":"string"},{"Name":"UnbundledHRG","Type":"stringarray"}]})j";

const char kEm[] =
    R"j({"Name":"EM","Description":"Emergency Medicine (EM)","MaxEpisodes":1,"HideSpellOutput":true,)j" ID_SPELL
    R"j(,"InputEpisodeFields":[)j" ID_IN
    R"j(,{"Name":"Age","Type":"string","required":"true"},{"Name":"AEPatGroup","Type":"string"})j"
    R"j(,{"Name":"Invest","Type":"stringarray"},{"Name":"Treat","Type":"stringarray"}],)j"
    R"j("OutputSpellFields":[)j" ID_OUT R"j(],)j"
    R"j("OutputEpisodeFields":[)j" ID_OUT R"j(,{"Name":"HRG","Type":"string"}]})j";

const char kAcc[] =
    R"j({"Name":"ACC","Description":"Adult Critical Care (ACC)","MaxEpisodes":1,"HideSpellOutput":true,)j" ID_SPELL
    R"j(,"InputEpisodeFields":[)j" ID_IN
    R"j(,{"Name":"ACC_CCUF","Type":"string","required":"true","default":"01"})j"
    R"j(,{"Name":"BCSD","Type":"string","default":"1"},{"Name":"ACSD","Type":"string","default":"1"})j"
    R"j(,{"Name":"BRSD","Type":"string","default":"1"},{"Name":"ARSD","Type":"string","default":"1"})j"
    R"j(,{"Name":"RSD","Type":"string","default":"1"},{"Name":"NSD","Type":"string","default":"1"})j"
    R"j(,{"Name":"DSD","Type":"string","default":"1"},{"Name":"LSD","Type":"string","default":"1"})j"
    R"j(,{"Name":"CCL2D","Type":"string","default":"1"},{"Name":"CCL3D","Type":"string","default":"1"})j"
    R"j(,{"Name":"CC_Start_Date","Type":"string","default":"20210401"})j"
    R"j(,{"Name":"CC_Discharge_Date","Type":"string","default":"20210401"}],)j"
    R"j("OutputSpellFields":[)j" ID_OUT R"j(],)j"
    R"j("OutputEpisodeFields":[)j" ID_OUT
    R"j(,{"Name":"HRG","Type":"string"},{"Name":"Calc_CC_Days","Type":"string"},{"Name":"Flag","Type":"string"}]})j";

const char kNcc[] =
    R"j({"Name":"NCC","Description":"Neonatal Critical Care (NCC)","MaxEpisodes":99,"HideSpellOutput":true,)j" ID_SPELL
    R"j(,"InputEpisodeFields":[)j" ID_IN
    R"j(,{"Name":"PROCODET","Type":"string","default":"XXX","persistOnCopy":"true"})j"
    R"j(,{"Name":"CCDate","Type":"string","required":"true","default":"20210401","incrementOnCopy":"1","date":"true"})j"
    R"j(,{"Name":"DISDATE","Type":"string","required":"true","default":"20210410","persistOnCopy":"true","date":"true"})j"
    R"j(,{"Name":"NCC_CCUF","Type":"string","required":"true","default":"13","persistOnCopy":"true"})j"
    R"j(,{"Name":"Age_days","Type":"string","required":"true","default":"0","incrementOnCopy":"1"})j"
    R"j(,{"Name":"DISMETH","Type":"string","required":"true","default":"1","persistOnCopy":"true"})j"
    R"j(,{"Name":"GestLen","Type":"string","required":"true","default":"40","persistOnCopy":"true"})j"
    R"j(,{"Name":"PerWt","Type":"string","required":"true","default":"3.000","persistOnCopy":"true"})j"
    R"j(,{"Name":"CCAC","Type":"stringarray"}],)j"
    R"j("OutputSpellFields":[)j" ID_OUT R"j(],)j"
    R"j("OutputEpisodeFields":[)j" ID_OUT R"j(,{"Name":"HRG","Type":"string"}]})j";

const char kPcc[] =
    R"j({"Name":"PCC","Description":"Paediatric Critical Care (PCC)","MaxEpisodes":99,"HideSpellOutput":true,)j" ID_SPELL
    R"j(,"InputEpisodeFields":[)j" ID_IN
    R"j(,{"Name":"PROCODET","Type":"string","default":"XXX","persistOnCopy":"true"})j"
    R"j(,{"Name":"CCDate","Type":"string","required":"true","default":"20210401","incrementOnCopy":"1","date":"true"})j"
    R"j(,{"Name":"DISDATE","Type":"string","required":"true","default":"20210410","persistOnCopy":"true","date":"true"})j"
    R"j(,{"Name":"DISMETH","Type":"string","required":"true","default":"1","persistOnCopy":"true"})j"
    R"j(,{"Name":"PCC_CCUF","Type":"string","required":"true","default":"04","persistOnCopy":"true"})j"
    R"j(,{"Name":"CCAC","Type":"stringarray"},{"Name":"Procedure","Type":"stringarray","uppercase":"true"})j"
    R"j(,{"Name":"Diagnosis","Type":"stringarray","uppercase":"true"}],)j"
    R"j("OutputSpellFields":[)j" ID_OUT R"j(],)j"
    R"j("OutputEpisodeFields":[)j" ID_OUT R"j(,{"Name":"HRG","Type":"string"}]})j";

const char kNrd[] =
    R"j({"Name":"NRD","Description":"National Renal Dataset (NRD)","MaxEpisodes":1,"HideSpellOutput":true,)j" ID_SPELL
    R"j(,"InputEpisodeFields":[)j" ID_IN
    R"j(,{"Name":"RenalMod","Type":"string","required":"true"},{"Name":"RenalSite","Type":"string","required":"true"})j"
    R"j(,{"Name":"RenalAccess","Type":"string"},{"Name":"HBV","Type":"string","default":"UNK"})j"
    R"j(,{"Name":"HCV","Type":"string","default":"UNK"},{"Name":"HIV","Type":"string","default":"UNK"})j"
    R"j(,{"Name":"Age","Type":"string","required":"true"}],)j"
    R"j("OutputSpellFields":[)j" ID_OUT R"j(],)j"
    R"j("OutputEpisodeFields":[)j" ID_OUT R"j(,{"Name":"HRG","Type":"string"}]})j";

#undef ID_OUT
#undef ID_IN
#undef ID_SPELL

std::string ExpectedSchema() {
  std::string text = R"j({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[)j";
  const char* modes[] = {kApc, kNac, kEm, kAcc, kNcc, kPcc, kNrd};
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    if (i > 0) text += ',';
    text += modes[i];
  }
  text += "]}}";
  return text;
}

TEST(SchemaFullTest, WholeDocumentAfterPreparingTheSampleData) {
  ASSERT_TRUE(test::PrepareSampleData());
  const std::string expected = ExpectedSchema();
  const std::string schema = test::SchemaThroughExports();
  EXPECT_EQ(schema, expected);

  // The document fits a buffer one byte longer than itself, with its NUL.
  std::string buffer(expected.size() + 1, '\xff');
  EXPECT_EQ(CS_GetSchema(buffer.data(), static_cast<unsigned int>(buffer.size())), expected.size() + 1);
  EXPECT_EQ(buffer, expected + '\0');
}

}  // namespace
}  // namespace vn
