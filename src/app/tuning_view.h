#pragma once
// How the station shows a finished tuning: the report and the parity picture
// (each known position's measured counts against the tuned model's, per
// detector). The Qt front end installs a viewer window at start-up; without
// one (headless, tests) the report is shown in a message.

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
};

using TuningViewer = std::function<void(const TuningView&)>;

// Called on the interface thread when a tuning ends well; an empty function
// removes the viewer.
void SetTuningViewer(TuningViewer viewer);

}  // namespace app
