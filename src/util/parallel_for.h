#pragma once
// Runs independent work items on a few threads. Each item writes only its own
// pre-sized slots, so the result does not depend on the thread count or on
// which thread ran which item; callers keep every floating-point combination
// outside, in a fixed order.

#include <atomic>
#include <chrono>
#include <functional>

namespace rpt {

// The hardware threads this process may run on: its CPU affinity (taskset,
// a container's CPU set) when the system tells it, else every hardware
// thread; at least 1.
int UsableCores();

struct ParallelOptions {
  int threads = 0;  // 0: UsableCores(); never more than there are items
  // Set from any thread: no further item is started.
  const std::atomic<bool>* cancel = nullptr;
  // Called on the calling thread (never on a worker) with the number of items
  // finished, about every `interval` while the items run.
  std::function<void(int finished)> progress;
  std::chrono::milliseconds interval{50};
};

// body(item) for every item in [0, count). Items are claimed in increasing
// order. The first exception a body throws stops further items and is
// rethrown here once every thread has ended. Returns the number of items
// finished (less than count only when cancelled). Without a progress
// callback the calling thread runs items too (so thread-local state such as
// the C-locale scope must be set inside the body); the other threads are kept
// between calls.
int ParallelFor(int count, const ParallelOptions& options, const std::function<void(int)>& body);

}  // namespace rpt
