// The grouping service's hold on its data: a prepared data set of the core
// (its own tables and modes, immutable once built), swapped for a fresh one
// when the folder is prepared again.
//
// Workload: many short grouping calls from the server's worker threads,
// now and then a reload. A reload builds the new data set aside, while the
// calls go on with the one in use; it is published in one step, and each
// call, batch or explanation keeps the data set it started with until it
// ends (the last one frees it). Nothing waits for a reload.
#ifndef VN_TOOLS_SERVE_GROUPER_H_
#define VN_TOOLS_SERVE_GROUPER_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/dataset.h"

namespace varnel::serve {

// What /health reports about the data in use.
struct DataState {
  bool Prepared = false;           // every mode of the data set in use prepared
  std::string Fingerprint;         // "sha256:<hex>": the data-set fingerprint of its tables'
                                   // text (refdata/fingerprint.h); empty when unknown
  std::vector<std::string> Modes;  // the modes its schema offers, in schema order
  std::vector<bool> ModePrepared;  // for each of Modes: its own preparation completed
  unsigned long Preparations = 0;  // how many data sets have been put in use
};

class Grouper {
 public:
  // `dataFolder` ends with its separator (file names are appended to it).
  // The key is found anew at each preparation: from `keyFile` when it is
  // not empty, else from VN_TABLE_FILE_KEY, else from the folder's
  // TableFileKey.txt.
  explicit Grouper(std::string dataFolder, std::string keyFile = std::string());
  Grouper(const Grouper&) = delete;
  Grouper& operator=(const Grouper&) = delete;

  // Prepares a fresh data set from the folder and, when its tables loaded,
  // puts it in use (a set whose tables loaded but where some mode did not
  // prepare is put in use too, as the plug-in goes on after CS_Prepare
  // returned false). When the tables do not load, the set in use stays.
  // Returns true when the tables loaded and every mode prepared, as
  // CS_Prepare does; otherwise *reason (when given) says why, naming where
  // the key came from and never the key. One preparation runs at a time;
  // calls never wait.
  bool Prepare(std::string* reason = nullptr);

  // The data set in use; null until a preparation has loaded tables.
  std::shared_ptr<const vn::DataSet> Current() const;

  // The reply to one request, exactly as CS_Process writes it (without its
  // NUL), from the data set in use; before any has loaded, as the plug-in
  // answers before its preparation. The request is read up to its first
  // NUL, as the export reads it. Safe from any number of threads at once.
  std::string Group(const std::string& request) const;

  // The schema document of the data set in use; empty when there is none.
  std::string Schema() const;
  DataState State() const;

 private:
  // One data set in use, with what is reported about it; immutable.
  struct InUse {
    std::shared_ptr<const vn::DataSet> Set;
    std::string Schema;
    DataState State;
  };
  std::shared_ptr<const InUse> Load() const;

  const std::string dataFolder_;
  const std::string keyFile_;
  std::mutex prepareLock_;  // one preparation at a time
  mutable std::mutex lock_;  // held only to copy or swap inUse_
  std::shared_ptr<const InUse> inUse_;
};

}  // namespace varnel::serve

#endif  // VN_TOOLS_SERVE_GROUPER_H_
