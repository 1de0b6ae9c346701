// The Windows DLL's operator new and delete: several private heaps instead
// of the one process heap, chosen by the calling thread.
//
// A request allocates and frees some dozens of small blocks. Each heap has
// a lock of its own; with every thread on the one process heap, threads
// grouping at once wait for each other on its lock (under Wine so much
// that four threads answered fewer requests than one). A block records the
// heap it came from, so that any thread may free it. Only the DLL's own
// allocations come here: the runtime is linked into it, and the host's
// heap is not touched.
#ifdef _WIN32

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace {

constexpr unsigned kHeapCount = 16;
// Room before each block for the number of its heap, keeping the
// alignment operator new promises.
constexpr std::size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__ < sizeof(uint32_t)
                                    ? sizeof(uint32_t)
                                    : __STDCPP_DEFAULT_NEW_ALIGNMENT__;

struct Heaps {
  HANDLE Handles[kHeapCount];
  Heaps() {
    for (HANDLE& heap : Handles) {
      heap = HeapCreate(0, 0, 0);
      if (heap == nullptr) heap = GetProcessHeap();
      // The low-fragmentation front end where the system has it.
      ULONG lowFragmentation = 2;
      HeapSetInformation(heap, HeapCompatibilityInformation, &lowFragmentation, sizeof lowFragmentation);
    }
  }
};

// Never destroyed: blocks may still be freed while the DLL unloads, and the
// system takes the heaps back with the process.
Heaps& TheHeaps() {
  alignas(Heaps) static unsigned char storage[sizeof(Heaps)];
  static Heaps* heaps = new (storage) Heaps();
  return *heaps;
}

void* Allocate(std::size_t size) {
  // Thread identifiers are multiples of four.
  const uint32_t index = (GetCurrentThreadId() >> 2) % kHeapCount;
  Heaps& heaps = TheHeaps();
  for (;;) {
    if (size <= SIZE_MAX - kHeader) {
      if (void* block = HeapAlloc(heaps.Handles[index], 0, size + kHeader)) {
        *static_cast<uint32_t*>(block) = index;
        return static_cast<unsigned char*>(block) + kHeader;
      }
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<unsigned char*>(pointer) - kHeader;
  HeapFree(TheHeaps().Handles[*static_cast<uint32_t*>(block)], 0, block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }

#endif  // _WIN32
