// The endpoints that call the batch and explanation libraries, kept apart
// from the server so that each grows with its library.
//
// /batch runs the batch library (tools/batch/), the CSV route of `varnel
// group --out`, on an extract held in memory; /explain the core's
// explanation of one request, as `varnel explain --json` writes it.
#ifndef VN_TOOLS_SERVE_ENDPOINTS_H_
#define VN_TOOLS_SERVE_ENDPOINTS_H_

#include <string>
#include <string_view>

#include "tools/serve/grouper.h"

namespace varnel::serve {

struct EndpointReply {
  int Status = 200;
  std::string ContentType = "application/json";
  std::string Body;
};

// {"error":"<message>"}, the message escaped for JSON.
std::string ErrorJson(const std::string& message);

// {"Reply":{...},"Trace":[...]}: the reply, then the steps of grouping
// with their facts, each fact from the reference data naming its table file
// and row. 503 when the data folder does not load.
struct ExplainEndpoint {
  static bool Available();
  // `request` is a grouping request as /group takes it.
  static EndpointReply Handle(const Grouper& grouper, const std::string& request);
};

struct BatchInput {
  std::string_view Extract;    // the CSV extract
  std::string Mode;            // ?mode=, e.g. "APC"
  std::string_view ColumnMap;  // the optional column map (second part); empty when none
  bool WantZip = false;        // Accept asked for application/zip
  unsigned int Jobs = 1;       // threads to group on
};

// Groups an extract as `varnel group --mode MODE --out DIR` does.
//  - JSON (the default): {"Summary":{...the batch summary...},
//    "Tables":{"spells.csv":"...","records.csv":"...","unbundled.csv":"...",
//    "errors.csv":"..."},"Warnings":[{"Line":n,"Message":"..."}] (the first
//    100),"WarningCount":n}, all from the data set in use when it began.
//  - With WantZip: application/zip holding the four tables and summary.json.
//  - 400 without a mode, with a mode the schema does not offer or a column
//    map that cannot be read; 422 when the run could not do its work.
struct BatchEndpoint {
  static bool Available();
  static EndpointReply Handle(const Grouper& grouper, const BatchInput& input);
};

}  // namespace varnel::serve

#endif  // VN_TOOLS_SERVE_ENDPOINTS_H_
