// A configurable mode for the plug-in tests: fixed descriptive answers,
// field lists a test fills, a scripted Group and a record of Prepare calls.
#ifndef VN_TESTS_PLUGIN_TESTMODES_H_
#define VN_TESTS_PLUGIN_TESTMODES_H_

#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/record.h"
#include "plugin/moderegistry.h"
#include "modes/modeprocessor.h"
#include "refdata/referencedata.h"

namespace vn::test {

class TestMode final : public IModeProcessor {
 public:
  explicit TestMode(std::string name, std::string description = "Test mode", int32_t maxEpisodes = 1,
                    bool hideSpellOutput = true)
      : name_(std::move(name)),
        description_(std::move(description)),
        maxEpisodes_(maxEpisodes),
        hide_(hideSpellOutput) {}

  const char* Name() const override { return name_.c_str(); }
  const char* Description() const override { return description_.c_str(); }
  bool Prepare(ReferenceData& data) override {
    if (prepareLog != nullptr) prepareLog->push_back(name_);
    ++prepareCalls;
    preparedWith = &data;
    if (throwOnPrepare) throw std::runtime_error("prepare failed");
    return prepareResult;
  }
  bool Group(SpellData& spell) const override { return group ? group(spell) : true; }
  const FieldNameList& OutputSpellFields() const override { return outputSpell; }
  const FieldNameList& OutputEpisodeFields() const override { return outputEpisode; }
  const FieldNameList& InputSpellFields() const override { return inputSpell; }
  const FieldNameList& InputEpisodeFields() const override { return inputEpisode; }
  int32_t MaxEpisodes() const override { return maxEpisodes_; }
  bool HideSpellOutput() const override { return hide_; }

  FieldNameList outputSpell;
  FieldNameList outputEpisode;
  FieldNameList inputSpell;
  FieldNameList inputEpisode;
  std::function<bool(SpellData&)> group;  // empty: Group returns true and changes nothing

  bool prepareResult = true;
  bool throwOnPrepare = false;
  std::vector<std::string>* prepareLog = nullptr;
  int prepareCalls = 0;
  const ReferenceData* preparedWith = nullptr;

 private:
  std::string name_;
  std::string description_;
  int32_t maxEpisodes_;
  bool hide_;
};

}  // namespace vn::test

#endif  // VN_TESTS_PLUGIN_TESTMODES_H_
