// One prepared data set for the Python module: the reference data of one
// data folder with its own set of grouping methods, answering requests as
// CS_Process does. Several live in one process, each independent of the
// others and of the plug-in's own processor.
#ifndef VN_PYTHON_DATASET_H_
#define VN_PYTHON_DATASET_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vn {
class Processor;
}

namespace vnpy {

// Why a data set did not prepare, in the words of `varnel tables check`:
// the key problem, the table that could not be opened or ended early, the
// row that named a missing list or rule, the grouping methods that failed.
// Never the key itself.
struct PrepareFailure {
  std::string Reason;
};

// Contract:
//  - Prepare loads `dataFolder` (a trailing separator is added when
//    missing) with `key`, or with the plug-in's key setting when none is
//    given; on failure the result is null and *failure says why.
//  - After Prepare, Process and Schema only read the object: any number of
//    threads may call them at once, without the Python interpreter's lock.
class DataSet {
 public:
  static std::shared_ptr<const DataSet> Prepare(const std::string& dataFolder,
                                                const std::optional<std::string>& key,
                                                PrepareFailure* failure);
  ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  // The reply to one request, exactly as CS_Process writes it (without
  // the NUL). `buffer` is scratch space that grows to the longest reply.
  std::string_view Process(const char* request, std::vector<char>& buffer) const;
  std::string Schema() const;
  const std::string& Folder() const { return folder_; }

 private:
  DataSet();
  std::string folder_;
  std::unique_ptr<vn::Processor> processor_;
};

}  // namespace vnpy

#endif  // VN_PYTHON_DATASET_H_
