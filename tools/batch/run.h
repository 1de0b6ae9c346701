// A batch run: requests read from JSON lines or built from an extract,
// grouped on one thread or several, and their replies, flat-table rows,
// warnings and counts handed back in input order.
#ifndef VN_TOOLS_BATCH_RUN_H_
#define VN_TOOLS_BATCH_RUN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/batch/diagnostics.h"
#include "tools/batch/extract.h"
#include "tools/batch/schema.h"
#include "tools/batch/source.h"
#include "tools/batch/summary.h"
#include "tools/batch/tables.h"

namespace vn::batch {

enum class InputFormat { kJsonLines, kCsv };

// Groups one request, a JSON text followed by a NUL byte (request.data()
// is a C string of request.size() bytes), into *reply. Called from several
// threads at once when Jobs > 1.
using GroupFunction = std::function<void(std::string_view request, std::string* reply)>;

struct BatchOptions {
  InputFormat Format = InputFormat::kJsonLines;
  const std::vector<ModeSchema>* Modes = nullptr;  // required: the schema's modes
  std::string Mode;       // required for an extract; for JSON lines the tables' mode (else the first request's)
  char Delimiter = 0;     // an extract's separator; 0: detected from the header
  std::vector<ColumnMapEntry> ColumnMap;
  std::vector<std::string> Keep;  // extract columns carried to records.csv
  bool Strict = false;    // a line with a line warning is not grouped; its reply is {}
  bool Replies = true;    // hand back each reply
  bool Tables = false;    // hand back flat-table rows
  unsigned Jobs = 1;
  // When set, the run's buffers (every request, reply and row on its way,
  // made by many threads) are handed over here rather than freed as the
  // run returns: a caller that ends the process next saves the time.
  std::shared_ptr<void>* Storage = nullptr;
};

// Receives the results on the calling thread, in input order.
class BatchOutput {
 public:
  virtual ~BatchOutput() = default;
  // One reply per request line (blank and unreadable lines answered {}),
  // or per extract spell. False stops the run (a write error).
  virtual bool Reply(std::string_view reply) = 0;
  // RFC 4180 rows for a table (whole rows, header first). False stops the run.
  virtual bool TableRows(Table table, std::string_view csv) = 0;
  // A warning, with its line; every one is passed, the sink limits them.
  virtual void Warning(const InputWarning& warning) = 0;
  // After each request: the records grouped so far, and the source for its
  // Consumed() and Size() (asked only when the progress is shown: a
  // compressed source pays a system call for it).
  virtual void Progress(uint64_t records, const ByteSource& source) = 0;
};

// Runs the batch over `source`.
//
// Contract:
//  - JSON lines: one request per line; a blank line is answered {} without
//    grouping; a line the plug-in answers {} counts as unreadable (a
//    kUnreadableLine warning). Every other line is inspected for its
//    warnings (InspectReadRequest, after grouping; with Strict,
//    InspectRequest before it).
//  - Extract: the first row is the header; the reading thread gathers rows
//    into spells (RequestBuilder), the grouping threads build their
//    requests (BuildRequest); unreadable rows count as unreadable lines, and
//    a spell without a readable row gets no reply.
//  - With Strict, a line or spell with a line warning is answered {}
//    without grouping and counts as unreadable.
//  - Fills *summary (not ElapsedSeconds). Returns false, with the reason,
//    when the run could not do its work: no such mode, a kept column
//    missing, a read error, an output that refused.
bool RunBatch(ByteSource& source, const BatchOptions& options, const GroupFunction& group, BatchOutput& output,
              BatchSummary* summary, std::string* error);

}  // namespace vn::batch

#endif  // VN_TOOLS_BATCH_RUN_H_
