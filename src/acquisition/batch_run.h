#pragma once
// A fast run driven the way an operator drives it, for batch use: on a
// started station, switch on the twelve detectors, let the clock tick show
// the run switches, switch the count file on, choose the fast run, set the
// number of samples and the pause between them, press the start button.

#include <string>

namespace acquisition {

// Returns the path of the count file written (mapped to this system).
// Throws rpt::Error when the station refuses a control, no count file
// could be created, or the file could not take every record (a full disk:
// it then ends on its last whole record); what the operator was told is then in the backend's
// messages.
std::string BatchFastRun(int samples, int pause_ms);

// The batch run's numbers: samples 0 to 100000000 (the panel's range), the
// sampling time finite, 0.001 to 3600 s. Throws rpt::Error naming the option.
void ValidateFastRunParams(double samples, double sampling_time_s);

}  // namespace acquisition
