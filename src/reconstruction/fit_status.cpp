/*
 * Puts the ending of a fit into words and sums up the endings of a run. A caller passes each
 * FitStatus to FitTally::Add, and the Describe overloads then word a single fit or the whole
 * tally.
 */
#include "reconstruction/fit_status.h"

namespace rpt::reconstruction {

const char* TerminationName(Termination t) {
  switch (t) {
    case Termination::kConverged:
      return "converged";
    case Termination::kIterationCap:
      return "iteration cap";
    case Termination::kStepFailed:
      return "step failed";
    case Termination::kFellBack:
      return "fell back";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

std::string Describe(const FitStatus& s) {
  const std::string n =
      std::to_string(s.iterations) + (s.iterations == 1 ? " iteration" : " iterations");
  switch (s.termination) {
    case Termination::kConverged:
      return "converged after " + n;
    case Termination::kIterationCap:
      return "stopped at the iteration cap (" + n + ")";
    case Termination::kStepFailed:
      // The text is dereferenced, so it must not be null; an empty one drops the colon. Three
      // iterations with "the step is not a number" give "step failed after 3 iterations: the step
      // is not a number".
      return "step failed after " + n + (*s.why ? std::string(": ") + s.why : std::string());
    case Termination::kFellBack:
      return std::string("fell back") + (*s.why ? std::string(" to ") + s.why : std::string());
  }
  return "";
}

void FitTally::Add(const FitStatus& s) {
  switch (s.termination) {
    case Termination::kConverged:
      ++converged;
      break;
    case Termination::kIterationCap:
      ++iteration_cap;
      break;
    case Termination::kStepFailed:
      ++step_failed;
      break;
    case Termination::kFellBack:
      ++fell_back;
      break;
  }
  // Taken over every ending, so a capped fit counts here too.
  if (s.iterations > most_iterations) most_iterations = s.iterations;
}

std::string Describe(const FitTally& t) {
  // The converged count is printed even when zero, the others only when positive.
  std::string out = std::to_string(t.converged) + " converged";
  if (t.iteration_cap > 0) out += ", " + std::to_string(t.iteration_cap) + " at the iteration cap";
  if (t.step_failed > 0) out += ", " + std::to_string(t.step_failed) + " step failed";
  if (t.fell_back > 0) out += ", " + std::to_string(t.fell_back) + " without a usable likelihood";
  return out + " (at most " + std::to_string(t.most_iterations) +
         (t.most_iterations == 1 ? " iteration)" : " iterations)");
}

}  // namespace rpt::reconstruction
