#include "tools/serve/endpoints.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace varnel::serve {

std::string ErrorJson(const std::string& message) {
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> out(text);
  out.StartObject();
  out.Key("error");
  out.String(message.data(), static_cast<rapidjson::SizeType>(message.size()));
  out.EndObject();
  return std::string(text.GetString(), text.GetSize());
}

// ADAPTER: to be completed with the explanation function of the core.
bool ExplainEndpoint::Available() { return false; }

EndpointReply ExplainEndpoint::Handle(const Grouper& /*grouper*/, const std::string& /*request*/) {
  return {.Status = 501, .Body = ErrorJson("explanations are not available in this build of varnel")};
}

// ADAPTER: to be completed with the batch library (tools/batch/).
bool BatchEndpoint::Available() { return false; }

EndpointReply BatchEndpoint::Handle(const Grouper& /*grouper*/, const BatchInput& /*input*/) {
  return {.Status = 501, .Body = ErrorJson("batch grouping is not available in this build of varnel")};
}

}  // namespace varnel::serve
