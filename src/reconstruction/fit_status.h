#pragma once
// How an iterative fit ended, so that a caller can tell a settled answer
// from one cut short or replaced: the fits report it with their iteration
// count, and the batch tool and the panel say it in their summaries.

#include <string>

namespace rpt::reconstruction {

enum class Termination {
  kConverged,     // the last step changed the answer by less than the fit's tolerance
  kIterationCap,  // the fit stopped at its iteration limit while still moving
  kStepFailed,    // no step could be computed or none improved the objective
  kFellBack,      // the fit did not run; the answer is the fallback named in `why`
};

struct FitStatus {
  Termination termination = Termination::kConverged;
  int iterations = 0;
  const char* why = "";  // for kFellBack and kStepFailed: a static text saying why
};

// "converged", "iteration cap", "step failed", "fell back".
const char* TerminationName(Termination t);

// "converged after 12 iterations", "fell back to the per-sample positions:
// fewer than 5 samples".
std::string Describe(const FitStatus& s);

// How many of a run's per-sample fits ended which way.
struct FitTally {
  long converged = 0, iteration_cap = 0, step_failed = 0, fell_back = 0;
  int most_iterations = 0;  // the longest fit's iterations
  void Add(const FitStatus& s);
};

// "12 converged (at most 7 iterations)", with ", 2 at the iteration cap",
// ", 1 step failed", ", 3 without a usable likelihood" for the others.
std::string Describe(const FitTally& t);

}  // namespace rpt::reconstruction
