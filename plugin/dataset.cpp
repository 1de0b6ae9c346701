#include "plugin/dataset.h"

#include <vector>

#include "plugin/processor.h"
#include "plugin/requesthandler.h"
#include "plugin/schemawriter.h"

namespace vn {

DataSet::DataSet() : processor_(std::make_unique<Processor>()) {}
DataSet::~DataSet() = default;

std::shared_ptr<const DataSet> DataSet::Prepare(const std::string& dataFolder, LoadReport* report) {
  std::shared_ptr<DataSet> set(new DataSet());
  set->folder_ = dataFolder.empty() ? std::string("./") : dataFolder;
  if (set->folder_.back() != '/' && set->folder_.back() != '\\') set->folder_ += '/';
  set->prepared_ = set->processor_->Prepare(set->folder_.c_str());
  // The modes are registered only once the tables have loaded.
  const bool loaded = !set->processor_->Registry().empty();
  if (report != nullptr) {
    if (loaded) {
      *report = set->processor_->Data().Report();
    } else {
      // The processor keeps only tables that loaded: load aside to learn why.
      ReferenceData probe;
      probe.Load(set->folder_);
      *report = probe.Report();
    }
  }
  if (!loaded) return nullptr;
  return set;
}

const ReferenceData& DataSet::Data() const { return processor_->Data(); }
const ModeRegistry& DataSet::Registry() const { return processor_->Registry(); }

std::string DataSet::Schema() const {
  const unsigned int length = WriteSchema(Registry(), nullptr, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  WriteSchema(Registry(), text.data(), length + 1);
  text.resize(length);
  return text;
}

const RowTexts* DataSet::Rows() const {
  std::call_once(rowsOnce_, [this] {
    auto rows = std::make_unique<RowTexts>();
    if (rows->Load(folder_)) rows_ = std::move(rows);
  });
  return rows_.get();
}

std::string DataSet::Reply(std::string_view request, TraceSink* trace) const {
  const std::string text(request);  // the handler reads a NUL-terminated text
  // One buffer per thread, grown to the longest reply it has held.
  thread_local std::vector<char> buffer(64 * 1024);
  // Grouping runs to its end whatever the buffer's size, so a traced
  // request is traced once and a reply that was cut is asked for again
  // without the trace.
  unsigned int result =
      HandleRequest(Registry(), text.c_str(), buffer.data(), static_cast<unsigned int>(buffer.size()), trace);
  while (result >= buffer.size()) {
    buffer.resize(static_cast<std::size_t>(result) + 1);
    result = HandleRequest(Registry(), text.c_str(), buffer.data(), static_cast<unsigned int>(buffer.size()));
  }
  return std::string(buffer.data(), result == 0 ? 0 : result - 1);
}

}  // namespace vn
