#include "tools/tablekeyoption.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "refdata/tablekey.h"

namespace varnel {

CommandKey FindCommandKey(const std::string& keyFile, const std::string& folder) {
  CommandKey key;
  vn::TableKey found;
  const std::string folderFile = folder + vn::kTableKeyFileName;
  if (!keyFile.empty()) {
    found = vn::ReadTableKeyFile(keyFile);
    key.Origin = "the key file " + keyFile + " given with --key-file";
  } else {
    found = vn::ResolveTableKey(folder);
    if (found.Source == vn::KeySource::Environment) {
      key.Origin = "the environment variable VN_TABLE_FILE_KEY";
      std::error_code ec;
      if (std::filesystem::exists(folderFile, ec)) {
        key.Note = "VN_TABLE_FILE_KEY is set, so " + folderFile + " is not used";
      }
    } else {
      key.Origin = "the key file " + folderFile;
    }
  }
  if (!found.Problem.empty()) {
    key.Problem = found.Problem;
    return key;
  }
  key.Value = std::move(found.Value);
  return key;
}

std::string CheckHint(const std::string& folder, const std::string& keyFile) {
  return "run 'varnel tables check " + (keyFile.empty() ? std::string() : "--key-file " + keyFile + " ") + folder +
         "' for the whole report";
}

bool ChooseCommandKey(const char* command, const std::string& keyFile, const std::string& folder,
                      vn::KeyChoice* key) {
  CommandKey found = FindCommandKey(keyFile, folder);
  if (!found.Problem.empty()) {
    const bool named = found.Problem.rfind("no key", 0) == 0;  // says so itself
    std::fprintf(stderr, "varnel %s: preparation with the data folder '%s' failed: %s%s\n", command,
                 folder.c_str(), named ? "" : "no usable key: ", found.Problem.c_str());
    return false;
  }
  *key = vn::KeyChoice::Given(found.Value, found.Origin);
  vn::WipeText(found.Value);
  return true;
}

}  // namespace varnel
