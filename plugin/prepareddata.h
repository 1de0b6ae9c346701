// One preparation: a data folder's reference tables together with a
// complete set of mode objects of its own, prepared on them.
//
// The plug-in serves requests from one of these and replaces it by a new
// one when the host prepares again; a request, or a schema call, keeps the
// one it started with until it ends, so that re-preparing while requests
// run never pulls tables or bindings away from under them. Tools and the
// Python module may hold several at once, to group the same request
// against two data sets.
#ifndef VN_PLUGIN_PREPAREDDATA_H_
#define VN_PLUGIN_PREPAREDDATA_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modes/modekit.h"
#include "plugin/moderegistry.h"
#include "refdata/referencedata.h"
#include "refdata/tablekey.h"

namespace vn {

// What building a preparation came to, with its first failure as data.
// Nothing in it is, or quotes, the table-file key.
struct PreparationOutcome {
  enum class Failure : uint8_t {
    kNone,     // loaded, and every mode prepared
    kKey,      // no usable key: no table was opened
    kTable,    // a table failed the load (not opened, ended early, named a missing name)
    kMode,     // the tables loaded, but a mode did not prepare
  };

  Failure First = Failure::kNone;
  std::string Reason;       // the first failure in words for a data manager, naming where the key
                            // came from when the key may be the cause; empty on success
  std::string Table;        // kTable: the file, e.g. "Lists.csv.enc"
  int64_t Row = 0;          // kTable: the row where it ended (header included), 0 when not opened
  TableEnd End = TableEnd::kEndOfText;  // kTable: how it ended
  std::string Mode;         // kMode: the first mode, by name, that did not prepare
  std::string MissingName;  // kMode: the first name it needs and the tables lack, in words;
                            // empty when its preparation failed otherwise
  LoadReport Load;          // the whole load: key source, every table

  bool Loaded() const { return First == Failure::kNone || First == Failure::kMode; }
  bool Prepared() const { return First == Failure::kNone; }
};

// Contract:
//  - Build loads the folder (a path prefix ending with its separator) with
//    the key `key` stands for (by default the TableFileKey setting, as the
//    plug-in reads it) into tables of its own and, when
//    they loaded, prepares a fresh set of every registered mode on them
//    (modes/registry.h), each mode even after another failed.
//  - The result is immutable and held by std::shared_ptr<const
//    PreparedData>: any number of threads may group through it at once,
//    and it lives as long as its last holder.
//  - A load that failed leaves no mode registered (Registry() is empty),
//    as before any preparation; a mode that did not prepare stays
//    registered in its failed state.
class PreparedData {
 public:
  static std::shared_ptr<const PreparedData> Build(const std::string& dataFolder,
                                                   const KeyChoice& key = KeyChoice::Setting());
  // A preparation with nothing loaded and no mode registered: what the
  // plug-in serves before the host has prepared it.
  static std::shared_ptr<const PreparedData> Empty();

  ~PreparedData();
  PreparedData(const PreparedData&) = delete;
  PreparedData& operator=(const PreparedData&) = delete;

  const PreparationOutcome& Outcome() const { return outcome_; }
  bool Prepared() const { return outcome_.Prepared(); }
  const ReferenceData& Data() const { return *data_; }
  const ModeRegistry& Registry() const { return registry_; }

  // One request answered into the host's buffer (see HandleRequest).
  unsigned int Process(const char* request, char* buffer, unsigned int size) const;
  // The schema document (see WriteSchema).
  unsigned int Schema(char* buffer, unsigned int size) const;

 private:
  PreparedData();

  std::unique_ptr<ReferenceData> data_;
  std::vector<std::unique_ptr<ModeBase>> modes_;  // in registration order
  ModeRegistry registry_;
  PreparationOutcome outcome_;
};

}  // namespace vn

#endif  // VN_PLUGIN_PREPAREDDATA_H_
