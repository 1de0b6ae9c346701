#include "python/src/dataset.h"

#include <cstdlib>

#include "plugin/explain.h"
#include "refdata/tablekey.h"

namespace vnpy {
namespace {

constexpr std::size_t kFirstReplyBuffer = 64 * 1024;

// The core's preparation reads the key from the key setting only; an
// explicit key is handed over through the setting's variable for the length
// of one preparation, under this lock, and the earlier value is put back.
std::mutex keySettingLock;

class KeySettingOverride {
 public:
  explicit KeySettingOverride(const std::optional<std::string>& key) : active_(key.has_value()) {
    if (!active_) return;
    lock_ = std::unique_lock<std::mutex>(keySettingLock);
    if (const char* earlier = std::getenv(vn::kTableKeyVariable)) earlier_ = earlier;
    ::setenv(vn::kTableKeyVariable, key->c_str(), 1);
  }
  ~KeySettingOverride() {
    if (!active_) return;
    if (earlier_) {
      ::setenv(vn::kTableKeyVariable, earlier_->c_str(), 1);
      vn::WipeText(*earlier_);
    } else {
      ::unsetenv(vn::kTableKeyVariable);
    }
  }
  KeySettingOverride(const KeySettingOverride&) = delete;
  KeySettingOverride& operator=(const KeySettingOverride&) = delete;

 private:
  bool active_;
  std::unique_lock<std::mutex> lock_;
  std::optional<std::string> earlier_;
};

std::string WithSeparator(const std::string& folder) {
  std::string text = folder.empty() ? std::string("./") : folder;
  if (text.back() != '/') text.push_back('/');
  return text;
}

}  // namespace

DataSet::DataSet(std::shared_ptr<const vn::PreparedData> prepared, std::string folder,
                 const std::optional<std::string>& key)
    : prepared_(std::move(prepared)), folder_(std::move(folder)), key_(key) {}

DataSet::~DataSet() {
  if (key_) vn::WipeText(*key_);
}

std::shared_ptr<DataSet> DataSet::Prepare(const std::string& dataFolder, const std::optional<std::string>& key,
                                          std::string* reason) {
  const std::string folder = WithSeparator(dataFolder);
  std::shared_ptr<const vn::PreparedData> prepared;
  {
    KeySettingOverride setting(key);
    prepared = vn::PreparedData::Build(folder);
  }
  if (!prepared->Prepared()) {
    *reason = prepared->Outcome().Reason;
    return nullptr;
  }
  return std::make_shared<DataSet>(std::move(prepared), folder, key);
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
  std::call_once(traced_, [this] {
    KeySettingOverride setting(key_);
    traceSet_ = vn::DataSet::Prepare(folder_);
  });
  if (traceSet_ == nullptr) return {};
  return vn::ExplainJson(*traceSet_, request);
}

}  // namespace vnpy
