#include "plugin/prepareddata.h"

#include <utility>

#include "modes/registry.h"
#include "plugin/preparation.h"
#include "plugin/requesthandler.h"
#include "plugin/schemawriter.h"
#include "refdata/needs.h"

namespace vn {
namespace {

void DescribeLoadFailure(PreparationOutcome& outcome) {
  const LoadReport& load = outcome.Load;
  if (!load.KeyProblem.empty()) {
    outcome.First = PreparationOutcome::Failure::kKey;
    outcome.Reason = "no usable key: " + load.KeyProblem;
    return;
  }
  outcome.First = PreparationOutcome::Failure::kTable;
  if (const TableLoadReport* table = load.FirstFailedTable()) {
    outcome.Table = table->FileName;
    outcome.Row = table->EndRow;
    outcome.End = table->End;
    outcome.Reason = table->FileName + ": " + table->EndReason;
    if (table->End == TableEnd::kMissingName && !load.StopError.empty()) {
      outcome.Reason = load.StopError + " (" + outcome.Reason + ")";
    }
    // A table that opened and then failed may have been deciphered with a
    // wrong key: say which key that was.
    if (table->End != TableEnd::kNotOpened && !load.KeyOrigin.empty()) {
      outcome.Reason += "; deciphered with the key from " + load.KeyOrigin;
    }
  } else {
    outcome.Reason = "the tables did not load";
  }
}

}  // namespace

PreparedData::PreparedData() : data_(std::make_unique<ReferenceData>()) {}
PreparedData::~PreparedData() = default;

std::shared_ptr<const PreparedData> PreparedData::Empty() {
  std::shared_ptr<PreparedData> empty(new PreparedData());
  empty->outcome_.First = PreparationOutcome::Failure::kTable;
  empty->outcome_.Reason = "not prepared";
  return empty;
}

std::shared_ptr<const PreparedData> PreparedData::Build(const std::string& dataFolder, const KeyChoice& key) {
  std::shared_ptr<PreparedData> built(new PreparedData());
  built->modes_ = MakeModeSet();
  std::vector<IModeProcessor*> modes;
  modes.reserve(built->modes_.size());
  for (const std::unique_ptr<ModeBase>& mode : built->modes_) modes.push_back(mode.get());

  PreparationOutcome& outcome = built->outcome_;
  const bool prepared = PrepareModes(
      [&dataFolder, &key, &outcome](ReferenceData& data) {
        const bool loaded = data.Load(dataFolder, key);
        outcome.Load = data.Report();
        return loaded;
      },
      modes, built->data_, built->registry_);
  if (built->registry_.empty()) {
    DescribeLoadFailure(outcome);
    return built;
  }
  if (prepared) return built;
  outcome.First = PreparationOutcome::Failure::kMode;
  for (const auto& [name, mode] : built->registry_) {  // by name
    const auto* kitMode = dynamic_cast<const ModeBase*>(mode);
    if (kitMode == nullptr || kitMode->State() == Preparation::kComplete) continue;
    outcome.Mode = name;
    outcome.Reason = "the grouping method " + name + " does not prepare";
    if (const Need* missing = kitMode->FirstMissing()) {
      outcome.MissingName = DescribeNeed(*built->data_, *missing);
      outcome.Reason += ": " + outcome.MissingName;
    }
    break;
  }
  return built;
}

unsigned int PreparedData::Process(const char* request, char* buffer, unsigned int size) const {
  return HandleRequest(registry_, request, buffer, size);
}

unsigned int PreparedData::Schema(char* buffer, unsigned int size) const {
  return WriteSchema(registry_, buffer, size);
}

}  // namespace vn
