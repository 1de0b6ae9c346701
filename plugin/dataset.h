// A prepared data set: one folder's reference tables with a processor, and
// so a set of mode objects, of its own. Several may live in one process, so
// that a tool can group the same request against two releases of the
// reference data; the exported plug-in keeps its single Processor.
#ifndef VN_PLUGIN_DATASET_H_
#define VN_PLUGIN_DATASET_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "model/trace.h"
#include "plugin/moderegistry.h"
#include "refdata/referencedata.h"
#include "refdata/rowtexts.h"

namespace vn {

class Processor;

// Contract:
//  - Made only by Prepare, which loads and prepares once; afterwards the
//    object is immutable and shared (std::shared_ptr<const DataSet>), so
//    any number of threads may group through it at once.
//  - Prepare returns null when the tables did not load (*report, when
//    given, then says why); a data set whose tables loaded but some mode
//    did not prepare is returned with Prepared() false, as the plug-in goes
//    on grouping after CS_Prepare returned false.
class DataSet {
 public:
  static std::shared_ptr<const DataSet> Prepare(const std::string& dataFolder, LoadReport* report = nullptr);
  ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  // The folder it was loaded from, ending with its separator.
  const std::string& Folder() const { return folder_; }
  bool Prepared() const { return prepared_; }
  const ReferenceData& Data() const;
  const ModeRegistry& Registry() const;

  // The reply to one request, exactly as CS_Process would write it (without
  // the NUL); with a sink, every step of grouping reports to it.
  std::string Reply(std::string_view request, TraceSink* trace = nullptr) const;

  // The schema document, as CS_GetSchema would write it.
  std::string Schema() const;

  // The deciphered rows of the folder's table files, read at the first
  // call (from any thread); null when they cannot be read.
  const RowTexts* Rows() const;

 private:
  DataSet();

  std::string folder_;
  bool prepared_ = false;
  std::unique_ptr<Processor> processor_;
  mutable std::once_flag rowsOnce_;
  mutable std::unique_ptr<RowTexts> rows_;
};

}  // namespace vn

#endif  // VN_PLUGIN_DATASET_H_
