#include "python/src/dataset.h"

#include "plugin/explain.h"
#include "refdata/tablekey.h"

namespace vnpy {
namespace {

constexpr std::size_t kFirstReplyBuffer = 64 * 1024;

std::string WithSeparator(const std::string& folder) {
  std::string text = folder.empty() ? std::string("./") : folder;
  if (text.back() != '/') text.push_back('/');
  return text;
}

}  // namespace

// Where an explicit key came from, for the reasons of failed preparations.
constexpr const char* kKeyArgument = "the key argument of Grouper";

DataSet::DataSet(std::shared_ptr<const vn::PreparedData> prepared, std::string folder, vn::KeyChoice key)
    : prepared_(std::move(prepared)), folder_(std::move(folder)), key_(std::move(key)) {}

DataSet::~DataSet() = default;

std::shared_ptr<DataSet> DataSet::Prepare(const std::string& dataFolder, const std::optional<std::string>& key,
                                          std::string* reason) {
  const std::string folder = WithSeparator(dataFolder);
  vn::KeyChoice choice = key ? vn::KeyChoice::Given(*key, kKeyArgument) : vn::KeyChoice::Setting();
  std::shared_ptr<const vn::PreparedData> prepared = vn::PreparedData::Build(folder, choice);
  if (!prepared->Prepared()) {
    *reason = prepared->Outcome().Reason;
    return nullptr;
  }
  return std::make_shared<DataSet>(std::move(prepared), folder, std::move(choice));
}

std::string_view DataSet::Process(const char* request, std::vector<char>& buffer) const {
  if (buffer.size() < kFirstReplyBuffer) buffer.resize(kFirstReplyBuffer);
  for (;;) {
    const unsigned int size = static_cast<unsigned int>(buffer.size());
    const unsigned int result = prepared_->Process(request, buffer.data(), size);
    if (result == 0) return {};
    if (result < size) return std::string_view(buffer.data(), result - 1);
    buffer.resize(static_cast<std::size_t>(result) + 1);
  }
}

std::string DataSet::Schema() const {
  const unsigned int length = prepared_->Schema(nullptr, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  prepared_->Schema(text.data(), length + 1);
  text.resize(length);
  return text;
}

std::string DataSet::Explain(std::string_view request) const {
  // The trace groups through a data set of its own, with the rows of the
  // folder's files to quote; it is made the first time it is asked for.
  std::call_once(traced_, [this] { traceSet_ = vn::DataSet::Prepare(folder_, key_); });
  if (traceSet_ == nullptr) return {};
  return vn::ExplainJson(*traceSet_, request);
}

}  // namespace vnpy
