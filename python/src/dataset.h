// The Python module's hold on one prepared data set: the core's data set
// (vn::DataSet: its own tables and modes, and the rows of its files that an
// explanation quotes) made with an optional explicit key, its first
// failure's reason, replies as CS_Process writes them, the schema, and
// explanations through the trace.
#ifndef VN_PYTHON_DATASET_H_
#define VN_PYTHON_DATASET_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/dataset.h"

namespace vnpy {

// Contract:
//  - Prepare loads `dataFolder` (a trailing separator is added when
//    missing) with `key`, or with the plug-in's key setting when none is
//    given. Unlike the plug-in, which goes on grouping after a failed
//    preparation, a data set whose tables did not load or some of whose
//    grouping methods did not prepare is refused: the result is null and
//    *reason is the preparation's first failure, never the key.
//  - After Prepare every call only reads the object (Explain reads the
//    files' rows once, on first use, through the core's data set): any
//    number of threads may call them at once, without the Python
//    interpreter's lock.
class DataSet {
 public:
  static std::shared_ptr<DataSet> Prepare(const std::string& dataFolder, const std::optional<std::string>& key,
                                          std::string* reason);

  // The reply to one request, exactly as CS_Process writes it (without the
  // NUL). `buffer` is scratch space that grows to the longest reply, so a
  // thread grouping many requests allocates nothing per request for it.
  std::string_view Process(const char* request, std::vector<char>& buffer) const;
  std::string Schema() const { return set_->Schema(); }
  // The explanation of one request as a JSON document (see vn::ExplainJson),
  // on the same tables and modes as Process.
  std::string Explain(std::string_view request) const;
  const std::string& Folder() const { return set_->Folder(); }

  explicit DataSet(std::shared_ptr<const vn::DataSet> set) : set_(std::move(set)) {}
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

 private:
  std::shared_ptr<const vn::DataSet> set_;
};

}  // namespace vnpy

#endif  // VN_PYTHON_DATASET_H_
