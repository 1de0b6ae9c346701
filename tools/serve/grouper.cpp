#include "tools/serve/grouper.h"

#include <cstdio>
#include <memory>
#include <utility>

#include <rapidjson/document.h>

#include "modes/modekit.h"
#include "plugin/requesthandler.h"
#include "refdata/fingerprint.h"
#include "tools/tablekeyoption.h"

namespace varnel::serve {
namespace {

constexpr std::size_t kFirstReplyBuffer = 64 * 1024;

std::vector<std::string> ModeNames(const std::string& schema) {
  std::vector<std::string> names;
  rapidjson::Document doc;
  doc.Parse(schema.c_str());
  if (doc.HasParseError() || !doc.IsObject()) return names;
  auto spellEpisode = doc.FindMember("SpellEpisode");
  if (spellEpisode == doc.MemberEnd() || !spellEpisode->value.IsObject()) return names;
  auto modes = spellEpisode->value.FindMember("Modes");
  if (modes == spellEpisode->value.MemberEnd() || !modes->value.IsArray()) return names;
  for (const auto& mode : modes->value.GetArray()) {
    if (!mode.IsObject()) continue;
    auto name = mode.FindMember("Name");
    if (name != mode.MemberEnd() && name->value.IsString()) names.emplace_back(name->value.GetString());
  }
  return names;
}

// Whether each mode of `names` prepared in `set`.
std::vector<bool> ModesPrepared(const vn::DataSet& set, const std::vector<std::string>& names) {
  std::vector<bool> prepared;
  prepared.reserve(names.size());
  for (const std::string& name : names) {
    const auto found = set.Registry().find(name);
    const auto* mode = found == set.Registry().end() ? nullptr : dynamic_cast<const vn::ModeBase*>(found->second);
    prepared.push_back(mode != nullptr && mode->Prepared());
  }
  return prepared;
}

// The plug-in's answer before any preparation: no mode is registered.
std::string ReplyUnprepared(const std::string& request) {
  static const vn::ModeRegistry kNoModes;
  thread_local std::vector<char> buffer(kFirstReplyBuffer);
  for (;;) {
    const auto size = static_cast<unsigned int>(buffer.size());
    const unsigned int result = vn::HandleRequest(kNoModes, request.c_str(), buffer.data(), size);
    if (result == 0) return std::string();
    if (result < size) return std::string(buffer.data(), result - 1);
    buffer.resize(static_cast<std::size_t>(result) + 1);
  }
}

}  // namespace

Grouper::Grouper(std::string dataFolder, std::string keyFile)
    : dataFolder_(std::move(dataFolder)), keyFile_(std::move(keyFile)) {}

bool Grouper::Prepare(std::string* reason) {
  std::lock_guard<std::mutex> one(prepareLock_);
  CommandKey found = FindCommandKey(keyFile_, dataFolder_);
  if (!found.Problem.empty()) {
    if (reason != nullptr) *reason = (found.Problem.rfind("no key", 0) == 0 ? "" : "no usable key: ") + found.Problem;
    return false;
  }
  const vn::KeyChoice key = vn::KeyChoice::Given(found.Value, found.Origin);
  vn::WipeText(found.Value);
  vn::PreparationOutcome outcome;
  std::shared_ptr<const vn::DataSet> set = vn::DataSet::Prepare(dataFolder_, key, &outcome);
  if (reason != nullptr) *reason = outcome.Reason;
  if (!set) return false;
  auto fresh = std::make_shared<InUse>();
  fresh->Set = set;
  fresh->Schema = set->Schema();
  fresh->State.Prepared = set->Prepared();
  fresh->State.Modes = ModeNames(fresh->Schema);
  fresh->State.ModePrepared = ModesPrepared(*set, fresh->State.Modes);
  if (const vn::DataSetFingerprint print = vn::FingerprintDataSet(dataFolder_, key.Text); print.Complete) {
    fresh->State.Fingerprint = "sha256:" + print.Hex();
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    fresh->State.Preparations = (inUse_ ? inUse_->State.Preparations : 0) + 1;
    inUse_ = std::move(fresh);
  }
  return set->Prepared();
}

std::shared_ptr<const Grouper::InUse> Grouper::Load() const {
  std::lock_guard<std::mutex> hold(lock_);
  return inUse_;
}

std::shared_ptr<const vn::DataSet> Grouper::Current() const {
  std::shared_ptr<const InUse> inUse = Load();
  return inUse ? inUse->Set : nullptr;
}

std::string Grouper::Group(const std::string& request) const {
  std::shared_ptr<const InUse> inUse = Load();
  if (!inUse) return ReplyUnprepared(request);
  return inUse->Set->Reply(request);
}

std::string Grouper::Schema() const {
  std::shared_ptr<const InUse> inUse = Load();
  return inUse ? inUse->Schema : std::string();
}

DataState Grouper::State() const {
  std::shared_ptr<const InUse> inUse = Load();
  return inUse ? inUse->State : DataState{};
}

}  // namespace varnel::serve
