#include "util/parallel_for.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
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

namespace {

// Threads kept between loops: a loop of short items (a batch of text pieces,
// a pass over a few grids) would otherwise spend a good part of its time
// starting and joining threads. A loop takes idle helpers and starts new
// ones when none is idle, so every loop gets all the threads it asks for
// whoever else runs one at the same time (nested loops included); a helper
// idle for a while ends.
class HelperPool {
 public:
  // Runs job() on up to `n` helpers; returns at once with how many took it
  // (fewer only when the system refuses a new thread). `finished` is called
  // by each of them once its job has returned.
  int Run(int n, const std::function<void()>& job, const std::function<void()>& finished) {
    int taken = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (; taken < n && !idle_.empty(); ++taken) {
        Helper* h = idle_.back();
        idle_.pop_back();
        h->job = job;
        h->finished = finished;
        h->has_job = true;
        h->wake.notify_one();
      }
    }
    for (; taken < n; ++taken) {
      Helper* h = new Helper;  // owned by its thread, which deletes it when it ends
      h->job = job;
      h->finished = finished;
      h->has_job = true;
      try {
        std::thread([this, h] { Serve(h); }).detach();
      } catch (const std::system_error&) {
        delete h;
        break;
      }
    }
    return taken;
  }

 private:
  struct Helper {
    std::condition_variable wake;
    bool has_job = false;
    std::function<void()> job, finished;
  };

  void Serve(Helper* h) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!h->has_job) {
        idle_.push_back(h);
        const bool woken =
            h->wake.wait_for(lock, std::chrono::seconds(20), [h] { return h->has_job; });
        if (!woken) {
          idle_.erase(std::find(idle_.begin(), idle_.end(), h));
          lock.unlock();
          delete h;
          return;
        }
      }
      std::function<void()> job = std::move(h->job), finished = std::move(h->finished);
      h->job = nullptr;
      h->finished = nullptr;
      lock.unlock();
      job();  // catches its own exceptions
      job = nullptr;
      finished();
      lock.lock();
      h->has_job = false;
    }
  }

  std::mutex mutex_;
  std::vector<Helper*> idle_;
};

// Never destroyed: idle helpers wait on it until the process ends. A child
// made by fork() has none of the parent's threads, so it starts a pool of
// its own (the parent's is left as it was: its lock may be held by a thread
// the child does not have).
std::atomic<HelperPool*> pool{nullptr};

void ForgetHelpersInChild() { pool.store(new HelperPool); }

HelperPool& Helpers() {
  static const bool registered = [] {
    pool.store(new HelperPool);
    pthread_atfork(nullptr, nullptr, ForgetHelpersInChild);
    return true;
  }();
  (void)registered;
  return *pool.load();
}

}  // namespace

int ParallelFor(int count, const ParallelOptions& options, const std::function<void(int)>& body) {
  if (count <= 0) return 0;
  std::atomic<int> next{0}, done{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::mutex failureMutex, wakeMutex;
  std::condition_variable wake;
  auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(); };
  const std::function<void()> worker = [&] {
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
  // Without progress reports the calling thread is one of the threads;
  // with them it only watches, so a report never waits for a long item.
  const bool caller_works = !options.progress;
  const int helpers = caller_works ? threads - 1 : threads;
  int running = helpers;  // helpers whose job has not returned (under wakeMutex)
  int started = 0;
  if (helpers > 0) {
    started = Helpers().Run(helpers, worker, [&] {
      std::lock_guard<std::mutex> lock(wakeMutex);
      --running;
      wake.notify_all();
    });
    std::lock_guard<std::mutex> lock(wakeMutex);
    running -= helpers - started;
  }
  if (caller_works || started == 0) {
    worker();  // with no helper to be had, the caller runs every item
  } else {
    for (;;) {
      const int finished = done.load();
      if (finished >= count || stop.load() || cancelled()) break;
      try {
        options.progress(finished);
      } catch (...) {
        // The workers must end before the exception leaves.
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
        stop.store(true);
        break;
      }
      std::unique_lock<std::mutex> lock(wakeMutex);
      wake.wait_for(lock, options.interval, [&] { return done.load() >= count || stop.load(); });
    }
  }
  {
    // Every helper is done with this loop's state before it goes.
    std::unique_lock<std::mutex> lock(wakeMutex);
    wake.wait(lock, [&] { return running == 0; });
  }
  if (failure) std::rethrow_exception(failure);
  return done.load();
}

}  // namespace rpt
