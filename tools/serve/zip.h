// A zip archive built in memory: the download form of the batch tables.
#ifndef VN_TOOLS_SERVE_ZIP_H_
#define VN_TOOLS_SERVE_ZIP_H_

#include <string>
#include <string_view>

namespace varnel::serve {

// Contract:
//  - Add stores one file under `name` (ASCII, no directories), deflated
//    (or stored when deflating would not make it smaller), dated
//    1 January 2021; the order of Add is the order in the archive.
//  - Finish appends the central directory and returns the archive; nothing
//    may be added after it. Archives over 4 GiB or 65535 files (the limits
//    of the format without its 64-bit extension) are not supported:
//    Finish returns an empty text then.
class ZipWriter {
 public:
  void Add(std::string_view name, std::string_view content);
  std::string Finish();

 private:
  std::string data_;
  std::string directory_;
  unsigned int files_ = 0;
  bool tooLarge_ = false;
};

}  // namespace varnel::serve

#endif  // VN_TOOLS_SERVE_ZIP_H_
