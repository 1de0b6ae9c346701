// The endpoints that call the batch and explanation libraries, kept apart
// from the server so that each grows with its library.
//
// ADAPTERS: the batch library (CSV extract in, four flat tables and a
// summary out) and the explanation of a grouping are not built into varnel
// yet. Until they are, Available() is false, the page hides what needs
// them, and both endpoints answer 501 with a JSON message.
#ifndef VN_TOOLS_SERVE_ENDPOINTS_H_
#define VN_TOOLS_SERVE_ENDPOINTS_H_

#include <string>

#include "tools/serve/grouper.h"

namespace varnel::serve {

struct EndpointReply {
  int Status = 200;
  std::string ContentType = "application/json";
  std::string Body;
};

// {"error":"<message>"}, the message escaped for JSON.
std::string ErrorJson(const std::string& message);

struct ExplainEndpoint {
  static bool Available();
  // `request` is a grouping request as /group takes it.
  static EndpointReply Handle(const Grouper& grouper, const std::string& request);
};

struct BatchInput {
  std::string Extract;    // the CSV extract
  std::string Mode;       // ?mode=, e.g. "APC"
  std::string ColumnMap;  // the optional column map (second part); empty when none
  bool WantZip = false;   // Accept asked for application/zip
};

struct BatchEndpoint {
  static bool Available();
  static EndpointReply Handle(const Grouper& grouper, const BatchInput& input);
};

}  // namespace varnel::serve

#endif  // VN_TOOLS_SERVE_ENDPOINTS_H_
