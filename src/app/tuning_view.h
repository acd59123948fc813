#pragma once
// How the station shows a finished tuning: the report and the parity picture
// (each known position's measured counts against the tuned model's, per
// detector), with the offer to load the tuned setup into the tables. The Qt
// front end installs a viewer window at start-up; without one (headless) the
// report is shown in a message and the offer is a yes/no question.

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace app {

struct TuningView {
  std::string setup_path;  // the tuned setup written
  std::string summary;     // the "Last command" line
  std::string report;      // montecarlo::FormatTuningReport
  // [known position][detector]: counts summed over the position's records.
  std::vector<std::array<double, 12>> measured, model;
  // Loads the tuned setup into the calibration panel's tables (as "Load
  // setup..." does) and says so in "Last command"; false, with the operator
  // told why, when it could not. Interface thread only.
  std::function<bool()> load_into_tables;
};

using TuningViewer = std::function<void(const TuningView&)>;

// Called on the interface thread when a tuning ends well; an empty function
// removes the viewer.
void SetTuningViewer(TuningViewer viewer);

}  // namespace app
