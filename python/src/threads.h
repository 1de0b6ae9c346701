// The one way the module spreads work over threads.
#ifndef VN_PYTHON_THREADS_H_
#define VN_PYTHON_THREADS_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace vnpy {

// Runs work(i, buffer) for every i below `count` on up to `jobs` threads,
// this one among them; each thread takes the next index as it becomes free
// and has a reply buffer of its own, kept from one index to the next.
template <typename Work>
void RunOnThreads(std::size_t count, unsigned int jobs, const Work& work) {
  jobs = static_cast<unsigned int>(std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(count, 1)));
  std::atomic<std::size_t> next{0};
  auto loop = [&] {
    std::vector<char> buffer;
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i, buffer);
  };
  std::vector<std::thread> threads;
  threads.reserve(jobs - 1);
  for (unsigned int t = 1; t < jobs; ++t) threads.emplace_back(loop);
  loop();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace vnpy

#endif  // VN_PYTHON_THREADS_H_
