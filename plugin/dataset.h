// A prepared data set for the explaining tools: one folder's preparation
// (PreparedData: its own tables and modes) with the deciphered rows of its
// files, read when an explanation first quotes them. Several may live in
// one process, so that a tool can group the same request against two
// releases of the reference data; the exported plug-in keeps its own.
#ifndef VN_PLUGIN_DATASET_H_
#define VN_PLUGIN_DATASET_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "model/trace.h"
#include "plugin/moderegistry.h"
#include "plugin/prepareddata.h"
#include "refdata/referencedata.h"
#include "refdata/rowtexts.h"
#include "refdata/tablekey.h"

namespace vn {

// The reply to one request through `registry`, exactly as CS_Process would
// write it (without the NUL); with a sink, every step of grouping reports
// to it. Safe from any number of threads once the modes are prepared.
std::string ReplyTo(const ModeRegistry& registry, std::string_view request, TraceSink* trace = nullptr);

// Contract:
//  - Made only by Prepare, which loads and prepares once; afterwards the
//    object is immutable and shared (std::shared_ptr<const DataSet>), so
//    any number of threads may group through it at once.
//  - Prepare returns null when the tables did not load (*outcome, when
//    given, then says why); a data set whose tables loaded but some mode
//    did not prepare is returned with Prepared() false, as the plug-in goes
//    on grouping after CS_Prepare returned false.
class DataSet {
 public:
  static std::shared_ptr<const DataSet> Prepare(const std::string& dataFolder,
                                                PreparationOutcome* outcome = nullptr);
  // The same with the key `key` stands for; the rows are read with it too.
  static std::shared_ptr<const DataSet> Prepare(const std::string& dataFolder, const KeyChoice& key,
                                                PreparationOutcome* outcome = nullptr);
  // The same, keeping only the load's report.
  static std::shared_ptr<const DataSet> Prepare(const std::string& dataFolder, LoadReport* report);
  ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  // The folder it was loaded from, ending with its separator.
  const std::string& Folder() const { return folder_; }
  bool Prepared() const;
  const ReferenceData& Data() const;
  const ModeRegistry& Registry() const;
  // The preparation it groups through, for callers that answer into a
  // buffer of their own (PreparedData::Process) instead of a new string.
  const PreparedData& Preparation() const { return *prepared_; }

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
  KeyChoice key_;  // for reading the rows; wiped with the object
  std::shared_ptr<const PreparedData> prepared_;
  mutable std::once_flag rowsOnce_;
  mutable std::unique_ptr<RowTexts> rows_;
};

}  // namespace vn

#endif  // VN_PLUGIN_DATASET_H_
