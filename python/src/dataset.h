// The Python module's hold on one prepared data set: the core's
// preparation (vn::PreparedData) made with an optional explicit key, its
// first failure's reason, replies as CS_Process writes them, the schema,
// and explanations through the trace.
#ifndef VN_PYTHON_DATASET_H_
#define VN_PYTHON_DATASET_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/dataset.h"
#include "plugin/prepareddata.h"
#include "refdata/tablekey.h"

namespace vnpy {

// Contract:
//  - Prepare loads `dataFolder` (a trailing separator is added when
//    missing) with `key`, or with the plug-in's key setting when none is
//    given. Unlike the plug-in, which goes on grouping after a failed
//    preparation, a data set whose tables did not load or some of whose
//    grouping methods did not prepare is refused: the result is null and
//    *reason is the preparation's first failure, never the key.
//  - After Prepare every call only reads the object (Explain prepares the
//    trace's data set once, on first use, under a lock): any number of
//    threads may call them at once, without the Python interpreter's lock.
class DataSet {
 public:
  static std::shared_ptr<DataSet> Prepare(const std::string& dataFolder, const std::optional<std::string>& key,
                                          std::string* reason);
  ~DataSet();

  // The reply to one request, exactly as CS_Process writes it (without the
  // NUL). `buffer` is scratch space that grows to the longest reply, so a
  // thread grouping many requests allocates nothing per request for it.
  std::string_view Process(const char* request, std::vector<char>& buffer) const;
  std::string Schema() const;
  // The explanation of one request as a JSON document (see vn::ExplainJson);
  // empty when the trace's data set did not prepare.
  std::string Explain(std::string_view request) const;
  const std::string& Folder() const { return folder_; }

  DataSet(std::shared_ptr<const vn::PreparedData> prepared, std::string folder, vn::KeyChoice key);
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

 private:
  std::shared_ptr<const vn::PreparedData> prepared_;
  std::string folder_;
  vn::KeyChoice key_;  // for the trace's data set; wiped when the object goes
  mutable std::once_flag traced_;
  mutable std::shared_ptr<const vn::DataSet> traceSet_;
};

}  // namespace vnpy

#endif  // VN_PYTHON_DATASET_H_
