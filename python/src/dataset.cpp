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

std::shared_ptr<DataSet> DataSet::Prepare(const std::string& dataFolder, const std::optional<std::string>& key,
                                          std::string* reason) {
  const std::string folder = WithSeparator(dataFolder);
  const vn::KeyChoice choice = key ? vn::KeyChoice::Given(*key, kKeyArgument) : vn::KeyChoice::Setting();
  vn::PreparationOutcome outcome;
  std::shared_ptr<const vn::DataSet> set = vn::DataSet::Prepare(folder, choice, &outcome);
  if (set == nullptr || !set->Prepared()) {
    *reason = outcome.Reason;
    return nullptr;
  }
  return std::make_shared<DataSet>(std::move(set));
}

std::string_view DataSet::Process(const char* request, std::vector<char>& buffer) const {
  if (buffer.size() < kFirstReplyBuffer) buffer.resize(kFirstReplyBuffer);
  for (;;) {
    const unsigned int size = static_cast<unsigned int>(buffer.size());
    const unsigned int result = set_->Preparation().Process(request, buffer.data(), size);
    if (result == 0) return {};
    if (result < size) return std::string_view(buffer.data(), result - 1);
    buffer.resize(static_cast<std::size_t>(result) + 1);
  }
}

std::string DataSet::Explain(std::string_view request) const { return vn::ExplainJson(*set_, request); }

}  // namespace vnpy
