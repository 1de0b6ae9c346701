#include "python/src/dataset.h"

#include <cstdlib>
#include <mutex>

#include "modes/modekit.h"
#include "plugin/explain.h"
#include "plugin/requesthandler.h"
#include "refdata/needs.h"
#include "refdata/referencedata.h"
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

void AddReason(std::string& text, const std::string& reason) {
  if (!text.empty()) text += "; ";
  text += reason;
}

// Why the tables did not load, from the loader's own report: the tables in
// load order, each that could not be opened or ended before its padding
// row (a row of the wrong shape, or a row naming what is missing), then
// the error that stopped the load.
std::string LoadFailureReason(const vn::LoadReport& report) {
  if (!report.KeyProblem.empty()) return "no usable table-file key: " + report.KeyProblem;
  std::string reason;
  for (const vn::TableLoadReport& table : report.Tables) {
    if (!table.Attempted) continue;
    if (!table.Opened) {
      AddReason(reason, table.FileName + " not opened: " + table.EndReason);
    } else if (!table.EndedAtPadding) {
      AddReason(reason, table.FileName + ": " + table.EndReason);
    }
  }
  if (!report.StopError.empty()) AddReason(reason, "the load stopped with the error \"" + report.StopError + "\"");
  return reason.empty() ? "the reference data did not load" : reason;
}

// Which grouping methods did not prepare on tables that loaded, each with
// the first name it needs and the tables lack, in the words of `varnel
// tables check`.
std::string ModeFailureReason(const vn::DataSet& set) {
  std::string reason;
  for (const auto& [name, mode] : set.Registry()) {
    const auto* kit = dynamic_cast<const vn::ModeBase*>(mode);
    if (kit == nullptr || kit->State() == vn::Preparation::kComplete) continue;
    if (const vn::Need* first = kit->FirstMissing()) {
      AddReason(reason, name + " does not prepare: first failing lookup: " + vn::DescribeNeed(set.Data(), *first));
    } else {
      AddReason(reason, name + " does not prepare: every name it binds is present; it failed for another reason");
    }
  }
  return reason.empty() ? "a grouping method did not prepare" : reason;
}

}  // namespace

std::shared_ptr<const DataSet> DataSet::Prepare(const std::string& dataFolder,
                                                const std::optional<std::string>& key, std::string* reason) {
  vn::LoadReport report;
  std::shared_ptr<const vn::DataSet> set;
  {
    KeySettingOverride setting(key);
    set = vn::DataSet::Prepare(dataFolder, &report);
  }
  if (set == nullptr) {
    *reason = LoadFailureReason(report);
    return nullptr;
  }
  if (!set->Prepared()) {
    *reason = ModeFailureReason(*set);
    return nullptr;
  }
  return std::make_shared<const DataSet>(std::move(set));
}

std::string_view DataSet::Process(const char* request, std::vector<char>& buffer) const {
  if (buffer.size() < kFirstReplyBuffer) buffer.resize(kFirstReplyBuffer);
  for (;;) {
    const unsigned int size = static_cast<unsigned int>(buffer.size());
    const unsigned int result = vn::HandleRequest(set_->Registry(), request, buffer.data(), size);
    if (result == 0) return {};
    if (result < size) return std::string_view(buffer.data(), result - 1);
    buffer.resize(static_cast<std::size_t>(result) + 1);
  }
}

std::string DataSet::Schema() const { return set_->Schema(); }

std::string DataSet::Explain(std::string_view request) const { return vn::ExplainJson(*set_, request); }

}  // namespace vnpy
