// The grouping service's hold on the plug-in. Requests group through the
// exported CS_Process, exactly as a host calls it; a reload re-prepares from
// the same data folder while requests keep arriving.
//
// Workload: many short grouping calls from the server's worker threads,
// now and then a reload. The processor's preparation must not overlap a
// grouping call, so calls share a lock that a reload takes alone. The lock
// lets a waiting reload in ahead of new calls: a steady stream of requests
// cannot hold it off for ever.
#ifndef VN_TOOLS_SERVE_GROUPER_H_
#define VN_TOOLS_SERVE_GROUPER_H_

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "plugin/dataset.h"

namespace varnel::serve {

// What /health reports about the data in use.
struct DataState {
  bool Prepared = false;           // the last preparation succeeded
  std::string Fingerprint;         // "sha256:<hex>" of the table files loaded; empty when unknown
  std::vector<std::string> Modes;  // the modes the schema offers, in schema order
  unsigned long Preparations = 0;  // how many preparations have run
};

class Grouper {
 public:
  // `dataFolder` ends with its separator (the plug-in appends file names).
  explicit Grouper(std::string dataFolder);
  Grouper(const Grouper&) = delete;
  Grouper& operator=(const Grouper&) = delete;

  // Prepares the plug-in from the data folder; waits for the calls in
  // progress and holds new ones until it is done. Returns the plug-in's
  // result. The schema, mode list and fingerprint are taken afresh.
  bool Prepare();

  // The reply to one request, exactly as CS_Process writes it (without its
  // NUL). The request is read up to its first NUL, as the export reads it.
  // Safe from any number of threads at once.
  std::string Group(const std::string& request) const;

  // The schema document as the plug-in wrote it at the last preparation.
  std::string Schema() const;
  DataState State() const;

  // The data set that explanations group with: the same folder, prepared
  // on the first call after each preparation (a second copy of the tables,
  // paid for only when explanations are asked for). Null when its tables do
  // not load. Safe from any number of threads at once.
  std::shared_ptr<const vn::DataSet> ExplainSet() const;

 private:
  // Shared by grouping calls, exclusive for a preparation. `gate_` is
  // passed by every caller before it queues on `lock_`; a preparation holds
  // it while it waits, so new calls queue behind the preparation.
  class Gate {
   public:
    // The names std::shared_lock and std::unique_lock call.
    void lock_shared();
    void unlock_shared();
    void lock();
    void unlock();

   private:
    std::mutex gate_;
    std::shared_mutex lock_;
  };

  const std::string dataFolder_;
  mutable Gate gate_;
  std::string schema_;
  DataState state_;
  // Taken after gate_ when both are held.
  mutable std::mutex explainLock_;
  mutable std::shared_ptr<const vn::DataSet> explainSet_;
};

}  // namespace varnel::serve

#endif  // VN_TOOLS_SERVE_GROUPER_H_
