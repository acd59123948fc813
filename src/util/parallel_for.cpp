#include "util/parallel_for.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace rpt {

int UsableCores() {
  // More threads than the cores the process may use only take turns on them.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int ParallelFor(int count, const ParallelOptions& options, const std::function<void(int)>& body) {
  if (count <= 0) return 0;
  std::atomic<int> next{0}, done{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::mutex failureMutex, wakeMutex;
  std::condition_variable wake;
  auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(); };
  auto worker = [&] {
    try {
      for (;;) {
        if (stop.load() || cancelled()) return;
        const int item = next.fetch_add(1);
        if (item >= count) return;
        body(item);
        if (done.fetch_add(1) + 1 == count) {
          std::lock_guard<std::mutex> lock(wakeMutex);
          wake.notify_all();
        }
      }
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
        stop.store(true);
      }
      std::lock_guard<std::mutex> lock(wakeMutex);
      wake.notify_all();
    }
  };
  int threads = options.threads > 0 ? options.threads : UsableCores();
  threads = std::max(1, std::min(threads, count));
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (;;) {
    const int finished = done.load();
    if (finished >= count || stop.load() || cancelled()) break;
    if (options.progress) {
      try {
        options.progress(finished);
      } catch (...) {
        // The workers must end before the exception leaves.
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
        stop.store(true);
        break;
      }
    }
    std::unique_lock<std::mutex> lock(wakeMutex);
    wake.wait_for(lock, options.interval, [&] { return done.load() >= count || stop.load(); });
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return done.load();
}

}  // namespace rpt
