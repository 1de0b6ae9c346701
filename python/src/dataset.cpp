#include "python/src/dataset.h"

#include <cstdlib>
#include <mutex>

#include "plugin/processor.h"
#include "plugin/schemawriter.h"
#include "refdata/referencedata.h"
#include "refdata/tablekey.h"

namespace vnpy {
namespace {

constexpr std::size_t kFirstReplyBuffer = 64 * 1024;

// The processor reads its key from the key setting only; an explicit key is
// handed over through the setting's variable for the length of one
// preparation, under this lock, and the earlier value is put back.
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

void AddLine(std::string& text, const std::string& line) {
  if (!text.empty()) text += "; ";
  text += line;
}

// The load's first problem, from the loader's own report.
std::string LoadFailureReason(const vn::LoadReport& report) {
  if (!report.KeyProblem.empty()) return "no usable table-file key: " + report.KeyProblem;
  std::string reason;
  for (const vn::TableLoadReport& table : report.Tables) {
    if (table.Attempted && !table.Opened) AddLine(reason, table.FileName + " not opened: " + table.EndReason);
  }
  if (!report.StopError.empty()) AddLine(reason, "loading stopped: " + report.StopError + " (" + report.StopDetail + ")");
  return reason.empty() ? "the reference data did not load" : reason;
}

}  // namespace

DataSet::DataSet() : processor_(std::make_unique<vn::Processor>()) {}
DataSet::~DataSet() = default;

std::shared_ptr<const DataSet> DataSet::Prepare(const std::string& dataFolder,
                                                const std::optional<std::string>& key,
                                                PrepareFailure* failure) {
  std::shared_ptr<DataSet> set(new DataSet());
  set->folder_ = dataFolder;
  if (set->folder_.empty()) set->folder_ = "./";
  if (set->folder_.back() != '/') set->folder_.push_back('/');
  bool prepared;
  {
    KeySettingOverride setting(key);
    prepared = set->processor_->Prepare(set->folder_.c_str());
    if (!prepared) {
      // Load again aside to learn why: the processor keeps only tables that loaded.
      vn::ReferenceData probe;
      if (!probe.Load(set->folder_)) {
        failure->Reason = LoadFailureReason(probe.Report());
        return nullptr;
      }
    }
  }
  if (!prepared) {
    failure->Reason = "the reference data loaded, but not every grouping method prepares: a name it "
                      "relies on is missing (varnel tables check " + set->folder_ + " names it)";
    return nullptr;
  }
  return set;
}

std::string_view DataSet::Process(const char* request, std::vector<char>& buffer) const {
  if (buffer.size() < kFirstReplyBuffer) buffer.resize(kFirstReplyBuffer);
  for (;;) {
    const unsigned int size = static_cast<unsigned int>(buffer.size());
    const unsigned int result = processor_->Process(nullptr, request, buffer.data(), size);
    if (result == 0) return {};
    if (result < size) return std::string_view(buffer.data(), result - 1);
    buffer.resize(static_cast<std::size_t>(result) + 1);
  }
}

std::string DataSet::Schema() const {
  const unsigned int length = processor_->GetSchema(nullptr, 0);
  std::string text(length + 1, '\0');
  processor_->GetSchema(text.data(), length + 1);
  text.resize(length);
  return text;
}

}  // namespace vnpy
