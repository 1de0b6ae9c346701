#include "refdata/tablekey.h"

#include <cstdio>
#include <cstdlib>

#include "refdata/blowfish.h"
#include "refdata/tablefilereader.h"

namespace vn {

void WipeText(std::string& text) noexcept {
  // Within the capacity no allocation happens: the characters beyond the
  // size become zeros, then all of them are wiped.
  text.resize(text.capacity());
  WipeMemory(text.data(), text.size());
  text.clear();
}

std::string TableKeyProblem(std::string_view key) {
  if (key.size() != kTableKeyLength) {
    return "the key has " + Decimal(static_cast<int64_t>(key.size())) +
           (key.size() == 1 ? " character" : " characters") + "; it must have 15";
  }
  for (std::size_t i = 0; i < key.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 0x20 || c > 0x7E) {
      // The offending byte itself is not shown: it is part of the key.
      return "character " + Decimal(static_cast<int64_t>(i + 1)) +
             " of the key is not a printable ASCII character; the key must be 15 characters from "
             "space to '~'";
    }
  }
  return {};
}

TableKey ReadTableKeyFile(const std::string& path) {
  TableKey result;
  result.Source = KeySource::KeyFile;
  std::FILE* file = OpenSharedForRead(path);
  if (file == nullptr) {
    result.Source = KeySource::None;
    result.Problem = "no key: the key file " + path + " cannot be opened";
    return result;
  }
  // Only the first line matters; read a little beyond a usable key so that
  // an over-long line is reported with its true length (up to a bound).
  // Unbuffered, so that no stdio buffer keeps the key; the local buffer is
  // wiped before returning.
  std::setvbuf(file, nullptr, _IONBF, 0);
  constexpr std::size_t kMaxLine = 4096;
  char text[kMaxLine];
  std::size_t length = 0;
  int c;
  while (length < kMaxLine && (c = std::fgetc(file)) != EOF && c != '\n') text[length++] = static_cast<char>(c);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
  const std::string_view line(text, length);
  if (failed) {
    result.Problem = "the key file " + path + " cannot be read";
  } else if (std::string problem = TableKeyProblem(line); !problem.empty()) {
    result.Problem = problem + " (key file " + path + ")";
  } else {
    result.Value.assign(line);
  }
  WipeMemory(text, sizeof text);
  return result;
}

TableKey ResolveTableKey(const std::string& dataFolder) {
  const char* env = std::getenv(kTableKeyVariable);
  if (env != nullptr && *env != '\0') {
    TableKey result;
    result.Source = KeySource::Environment;
    result.Origin = "the environment variable VN_TABLE_FILE_KEY";
    std::string_view key(env);
    result.Problem = TableKeyProblem(key);
    if (result.Problem.empty()) {
      result.Value.assign(key);
    } else {
      result.Problem += " (environment variable VN_TABLE_FILE_KEY)";
    }
    return result;
  }
  TableKey fromFile = ReadTableKeyFile(dataFolder + kTableKeyFileName);
  fromFile.Origin = "the key file " + dataFolder + kTableKeyFileName;
  if (fromFile.Source == KeySource::None) {
    fromFile.Problem = "no key: VN_TABLE_FILE_KEY is not set and " + dataFolder + kTableKeyFileName +
                       " cannot be opened";
  }
  return fromFile;
}

TableKey ChooseTableKey(const std::string& dataFolder, const KeyChoice& choice) {
  if (choice.FromSetting) return ResolveTableKey(dataFolder);
  TableKey result;
  result.Source = KeySource::Explicit;
  result.Origin = choice.Origin.empty() ? std::string("the caller") : choice.Origin;
  result.Problem = TableKeyProblem(choice.Text);
  if (result.Problem.empty()) {
    result.Value = choice.Text;
  } else {
    result.Problem += " (" + result.Origin + ")";
  }
  return result;
}

std::string_view KeySourceText(KeySource source) {
  switch (source) {
    case KeySource::Environment:
      return "the environment variable VN_TABLE_FILE_KEY";
    case KeySource::KeyFile:
      return "the key file TableFileKey.txt";
    case KeySource::Explicit:
      return "the key given by the caller";
    case KeySource::None:
      break;
  }
  return "nowhere (no key was found)";
}

}  // namespace vn
