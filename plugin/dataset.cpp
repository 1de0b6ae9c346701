#include "plugin/dataset.h"

#include <vector>

#include "plugin/requesthandler.h"

namespace vn {

DataSet::DataSet() = default;
DataSet::~DataSet() = default;

std::shared_ptr<const DataSet> DataSet::Prepare(const std::string& dataFolder, PreparationOutcome* outcome) {
  return Prepare(dataFolder, KeyChoice::Setting(), outcome);
}

std::shared_ptr<const DataSet> DataSet::Prepare(const std::string& dataFolder, const KeyChoice& key,
                                                PreparationOutcome* outcome) {
  std::shared_ptr<DataSet> set(new DataSet());
  set->folder_ = dataFolder.empty() ? std::string("./") : dataFolder;
  if (set->folder_.back() != '/' && set->folder_.back() != '\\') set->folder_ += '/';
  set->key_ = key;
  set->prepared_ = PreparedData::Build(set->folder_, key);
  if (outcome != nullptr) *outcome = set->prepared_->Outcome();
  if (!set->prepared_->Outcome().Loaded()) return nullptr;
  return set;
}

std::shared_ptr<const DataSet> DataSet::Prepare(const std::string& dataFolder, LoadReport* report) {
  PreparationOutcome outcome;
  std::shared_ptr<const DataSet> set = Prepare(dataFolder, &outcome);
  if (report != nullptr) *report = std::move(outcome.Load);
  return set;
}

bool DataSet::Prepared() const { return prepared_->Prepared(); }
const ReferenceData& DataSet::Data() const { return prepared_->Data(); }
const ModeRegistry& DataSet::Registry() const { return prepared_->Registry(); }

std::string DataSet::Schema() const {
  const unsigned int length = prepared_->Schema(nullptr, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  prepared_->Schema(text.data(), length + 1);
  text.resize(length);
  return text;
}

const RowTexts* DataSet::Rows() const {
  std::call_once(rowsOnce_, [this] {
    auto rows = std::make_unique<RowTexts>();
    if (rows->Load(folder_, key_)) rows_ = std::move(rows);
  });
  return rows_.get();
}

std::string DataSet::Reply(std::string_view request, TraceSink* trace) const {
  return ReplyTo(Registry(), request, trace);
}

std::string ReplyTo(const ModeRegistry& registry, std::string_view request, TraceSink* trace) {
  const std::string text(request);  // the handler reads a NUL-terminated text
  // One buffer per thread, grown to the longest reply it has held.
  thread_local std::vector<char> buffer(64 * 1024);
  // Grouping runs to its end whatever the buffer's size, so a traced
  // request is traced once and a reply that was cut is asked for again
  // without the trace.
  unsigned int result =
      HandleRequest(registry, text.c_str(), buffer.data(), static_cast<unsigned int>(buffer.size()), trace);
  while (result >= buffer.size()) {
    buffer.resize(static_cast<std::size_t>(result) + 1);
    result = HandleRequest(registry, text.c_str(), buffer.data(), static_cast<unsigned int>(buffer.size()));
  }
  return std::string(buffer.data(), result == 0 ? 0 : result - 1);
}

}  // namespace vn
