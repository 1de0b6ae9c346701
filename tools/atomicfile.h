// An output file that appears whole or not at all: it is written under a
// temporary name beside its final one and renamed into place only when
// everything was written, so an interrupted or failed run never leaves a
// half-written file (and never replaces a good one with it).
#ifndef VN_TOOLS_ATOMICFILE_H_
#define VN_TOOLS_ATOMICFILE_H_

#include <string>

namespace varnel {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file beside `path`; the folder must exist (none
  // is created). False, with Error() set, when it cannot be created.
  bool Create(const std::string& path);
  // Where to write until Commit.
  const std::string& TemporaryPath() const { return temporary_; }
  // Renames the temporary file to the final path, replacing what is there.
  bool Commit();
  // Removes the temporary file (also done by the destructor).
  void Discard();

  const std::string& Error() const { return error_; }

 private:
  std::string path_;
  std::string temporary_;
  std::string error_;
};

}  // namespace varnel

#endif  // VN_TOOLS_ATOMICFILE_H_
