#include "cli/interrupt_scope.h"

#include <csignal>

namespace rpt::cli {

namespace {

// Lock-free, so setting it is safe inside a signal handler.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) { interrupted.store(true); }

}  // namespace

InterruptScope::InterruptScope() {
  interrupted.store(false);
  previousInt_ = std::signal(SIGINT, OnInterrupt);
  previousTerm_ = std::signal(SIGTERM, OnInterrupt);
}

InterruptScope::~InterruptScope() {
  std::signal(SIGTERM, previousTerm_);
  std::signal(SIGINT, previousInt_);
}

const std::atomic<bool>& InterruptScope::Flag() { return interrupted; }

}  // namespace rpt::cli
