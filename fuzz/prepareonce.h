// The one preparation that the request fuzz targets group after: the data
// folder of $VN_FUZZ_DATA, else the build's sample data.
#ifndef VN_FUZZ_PREPAREONCE_H_
#define VN_FUZZ_PREPAREONCE_H_

#include <cstdlib>
#include <string>

#include "plugin/iprocessor.h"

inline bool PrepareOnce() {
  static const bool prepared = [] {
    const char* folder = std::getenv("VN_FUZZ_DATA");
    std::string data = folder != nullptr ? folder : VN_SAMPLE_DATA_DIR;
    return CS_Prepare(data.c_str());
  }();
  return prepared;
}

#endif  // VN_FUZZ_PREPAREONCE_H_
