#pragma once
// Ctrl-C during a long command: while an InterruptScope lives, SIGINT only
// raises a flag the command polls (its cancel flag); the command then stops
// cleanly, replacing no earlier file, throws rpt::Cancelled, and `rpt` exits
// with status 130. SIGTERM is treated the same way: it is what a job
// scheduler or `kill` sends, and what mpirun passes on to its processes for a
// Ctrl-C. Leaving the scope puts the previous handlers back, so a signal
// outside a long command ends the tool as usual.

#include <atomic>

namespace rpt::cli {

class InterruptScope {
 public:
  InterruptScope();  // clears the flag, installs the handler
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  // Set once SIGINT or SIGTERM arrived inside the scope.
  static const std::atomic<bool>& Flag();
  static bool Interrupted() { return Flag().load(); }

 private:
  void (*previousInt_)(int);
  void (*previousTerm_)(int);
};

}  // namespace rpt::cli
