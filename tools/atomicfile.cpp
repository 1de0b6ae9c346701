#include "tools/atomicfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

namespace fs = std::filesystem;

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Create(const std::string& path) {
  path_ = path;
  const fs::path folder = fs::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    error_ = "the folder " + folder.string() + " does not exist";
    return false;
  }
  // A hidden name in the same folder, so that the rename stays on one file
  // system and a listing of the folder does not show it as a table.
  std::string hidden = ".";
  hidden += fs::path(path).filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (folder / hidden).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = ::mkstemp(buffer.data());
  if (fd < 0) {
    error_ = "cannot create a file in " + (folder.empty() ? std::string(".") : folder.string()) + ": " +
             std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; give it the mode a new file would get
  // (or the mode of the file it replaces).
  struct stat existing;
  mode_t mode;
  if (::stat(path.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  ::close(fd);
  temporary_ = buffer.data();
  return true;
}

bool AtomicFile::Commit() {
  if (temporary_.empty()) return false;
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error_ = "cannot rename " + temporary_ + " to " + path_ + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void AtomicFile::Discard() {
  if (temporary_.empty()) return;
  std::remove(temporary_.c_str());
  temporary_.clear();
}

}  // namespace varnel
