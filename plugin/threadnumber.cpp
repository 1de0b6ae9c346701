#include "plugin/threadnumber.h"

#include <atomic>

namespace vn {
namespace {

std::atomic<unsigned> nextNumber{0};

}  // namespace

unsigned ThreadNumber() {
  thread_local const unsigned number = nextNumber.fetch_add(1, std::memory_order_relaxed);
  return number;
}

}  // namespace vn
