#include "tools/serve/grouper.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <utility>

#include <rapidjson/document.h>

#include "plugin/requesthandler.h"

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

// SHA-256 over the table files the data set loaded, each as its name, its
// size and its bytes, in load order: two folders with the same fingerprint
// hold the same enciphered tables. Empty when a file cannot be read.
std::string FingerprintTables(const vn::DataSet& set) {
  const auto& report = set.Data().Report();
  if (report.Tables.empty()) return std::string();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::string();
  std::vector<char> chunk(1 << 16);
  for (const auto& table : report.Tables) {
    const std::string path = set.Folder() + table.FileName;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::string();
    std::string content;
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0;) {
      content.append(chunk.data(), n);
    }
    if (std::ferror(file.get())) return std::string();
    const std::string header = table.FileName + '\0' + std::to_string(content.size()) + '\0';
    EVP_DigestUpdate(ctx.get(), header.data(), header.size());
    EVP_DigestUpdate(ctx.get(), content.data(), content.size());
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return std::string();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "sha256:";
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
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

Grouper::Grouper(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {}

bool Grouper::Prepare() {
  std::lock_guard<std::mutex> one(prepareLock_);
  std::shared_ptr<const vn::DataSet> set = vn::DataSet::Prepare(dataFolder_);
  if (!set) return false;
  auto fresh = std::make_shared<InUse>();
  fresh->Set = set;
  fresh->Schema = set->Schema();
  fresh->State.Prepared = set->Prepared();
  fresh->State.Modes = ModeNames(fresh->Schema);
  fresh->State.Fingerprint = FingerprintTables(*set);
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
