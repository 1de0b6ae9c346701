#include "tools/serve/grouper.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <utility>

#include <rapidjson/document.h>

#include "plugin/iprocessor.h"
#include "plugin/processor.h"

namespace varnel::serve {
namespace {

constexpr std::size_t kFirstReplyBuffer = 64 * 1024;

// The schema as the plug-in writes it; empty when it writes nothing.
std::string FetchSchema() {
  unsigned int length = CS_GetSchema(nullptr, 0);
  std::string schema(static_cast<std::size_t>(length) + 1, '\0');
  unsigned int result = CS_GetSchema(schema.data(), static_cast<unsigned int>(schema.size()));
  if (result != length + 1) return std::string();
  schema.resize(length);
  return schema;
}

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

// SHA-256 over the table files the last load read, each as its name, its
// size and its bytes, in load order: two folders with the same fingerprint
// hold the same enciphered tables. Empty when a file cannot be read.
std::string FingerprintTables(const std::string& folder) {
  const auto& report = static_cast<vn::Processor*>(GetPlugin())->Data().Report();
  if (report.Tables.empty()) return std::string();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::string();
  std::vector<char> chunk(1 << 16);
  for (const auto& table : report.Tables) {
    std::string path = folder + table.FileName;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::string();
    std::string content;
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0;) {
      content.append(chunk.data(), n);
    }
    if (std::ferror(file.get())) return std::string();
    std::string header = table.FileName + '\0' + std::to_string(content.size()) + '\0';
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

}  // namespace

void Grouper::Gate::lock_shared() {
  std::lock_guard<std::mutex> pass(gate_);
  lock_.lock_shared();
}

void Grouper::Gate::unlock_shared() { lock_.unlock_shared(); }

void Grouper::Gate::lock() {
  gate_.lock();
  lock_.lock();
}

void Grouper::Gate::unlock() {
  lock_.unlock();
  gate_.unlock();
}

Grouper::Grouper(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {}

bool Grouper::Prepare() {
  std::unique_lock<Gate> exclusive(gate_);
  const bool prepared = CS_Prepare(dataFolder_.c_str());
  schema_ = FetchSchema();
  state_.Prepared = prepared;
  state_.Modes = ModeNames(schema_);
  state_.Fingerprint = prepared ? FingerprintTables(dataFolder_) : std::string();
  ++state_.Preparations;
  std::lock_guard<std::mutex> hold(explainLock_);
  explainSet_.reset();
  return prepared;
}

std::shared_ptr<const vn::DataSet> Grouper::ExplainSet() const {
  std::lock_guard<std::mutex> hold(explainLock_);
  if (!explainSet_) explainSet_ = vn::DataSet::Prepare(dataFolder_);
  return explainSet_;
}

std::string Grouper::Group(const std::string& request) const {
  thread_local std::vector<char> buffer(kFirstReplyBuffer);
  std::shared_lock<Gate> shared(gate_);
  for (;;) {
    const auto size = static_cast<unsigned int>(buffer.size());
    const unsigned int result = CS_Process(nullptr, request.c_str(), buffer.data(), size);
    if (result == 0) return std::string();
    if (result < size) return std::string(buffer.data(), result - 1);
    buffer.resize(static_cast<std::size_t>(result) + 1);
  }
}

std::string Grouper::Schema() const {
  std::shared_lock<Gate> shared(gate_);
  return schema_;
}

DataState Grouper::State() const {
  std::shared_lock<Gate> shared(gate_);
  return state_;
}

}  // namespace varnel::serve
