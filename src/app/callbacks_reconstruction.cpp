// Calibration panel: measured and simulated relative counts, the offline
// reconstruction and the viewers of their files; acquisition panel: the
// online display and the online-tracking step of the sampling tick.
//
// The work is in the reconstruction engine; these callbacks read the
// controls, pick the input first (so a cancelled popup leaves every earlier
// output as it was), run the engine, and report. Errors and notices reach
// the operator as a message; the status text always ends at "Standby".
// The commands run inside their callbacks: they are short (a map search
// takes microseconds per sample) and they draw on the panel's graph as they
// go.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "acquisition/calibration_cells.h"
#include "acquisition/live_table.h"
#include "app/calibration_tables.h"
#include "app/callbacks.h"
#include "app/file_popup.h"
#include "app/likelihood_reconstruction.h"
#include "app/reconstruction_run.h"
#include "app/run_state.h"
#include "app/status_text.h"
#include "app/workspace.h"
#include "display/graph3d.h"
#include "panels/panel_ids.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/userint.h"
#include "reconstruction/carpt.h"
#include "reconstruction/likelihood.h"
#include "reconstruction/method.h"
#include "reconstruction/relative_counts.h"
#include "util/error.h"
#include "util/workspace.h"

namespace {

namespace rc = rpt::reconstruction;

constexpr int kTimeCritical = 15;

int Red() { return app::StatusRed(); }
int Green() { return app::StatusGreen(); }

void SetStatus(int control, const char* text, int color) {
  app::ShowStatus(mcPanelHandle, control, text, color);
}

std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The calibration panel's detector table (Ea0, Ea1, Ea2 in columns 2 to 4,
// the position in cm in columns 5 to 7) and the two weights, read anew on
// every call so that a change takes effect with the next sample. A cell that
// cannot be read counts as not a number, which leaves CARPT undefined for
// that sample instead of using a made-up value.
rc::CarptSetup ReadCarptSetup() {
  rc::CarptSetup s;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  s.weight_factor = nan;
  s.weight_exponent = nan;
  GetCtrlVal(mcPanelHandle, MCPANEL_WEIGHT_FACTOR, &s.weight_factor);
  GetCtrlVal(mcPanelHandle, MCPANEL_WEIGHT_EXPONENT, &s.weight_exponent);
  for (int row = 1; row <= 12; ++row) {
    rc::CarptDetector& d = s.detectors[row - 1];
    double* cells[6] = {&d.ea0, &d.ea1, &d.ea2, &d.x_cm, &d.y_cm, &d.z_cm};
    for (int k = 0; k < 6; ++k) {
      *cells[k] = nan;
      GetTableCellVal(mcPanelHandle, acquisition::kDetectorEa0.table,
                      MakePoint(acquisition::kDetectorEa0.column + k, row), cells[k]);
    }
  }
  return s;
}

}  // namespace

// The last CARPT solution, in metres, kept until the next one (a record or
// tick without a defined solution leaves them as they were).
double MatX = 0.0, MatY = 0.0, MatZ = 0.0;

namespace {

// One CARPT solution from the panel's current table and weights into MatX,
// MatY, MatZ; false when the system has no defined solution.
bool CARPT(const rc::Counts12& R) {
  const rc::CarptResult c = rc::Carpt(ReadCarptSetup(), R);
  if (!c.ok) return false;
  MatX = c.x;
  MatY = c.y;
  MatZ = c.z;
  return true;
}

// The latest sample's shares: column 6 of the live table, in percent.
rc::Counts12 ReadShares() {
  rc::Counts12 m;
  for (int row = 1; row <= 12; ++row) {
    double percent = std::numeric_limits<double>::quiet_NaN();
    GetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(6, row), &percent);
    m[row - 1] = percent / 100;
  }
  return m;
}

// Shows and draws one online position (centimetres on the panel); a value
// that is not a finite number is neither shown nor drawn.
void ShowOnline(double x, double y, double z) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
  SetCtrlVal(panelHandle, PANEL_TRACER_X, 100 * x);
  SetCtrlVal(panelHandle, PANEL_TRACER_Y, 100 * y);
  SetCtrlVal(panelHandle, PANEL_TRACER_Z, 100 * z);
  display::PlotPositionMetres(gGraph, x, y, z);
}

// The online display's tracker, made for its method when the display is
// switched on or the method differs, and dropped after a failure.
struct OnlineState {
  const rc::MethodEntry* method = nullptr;
  std::unique_ptr<rc::OnlineTracker> tracker;
};

OnlineState& Online() {
  static OnlineState state;
  return state;
}

// The latest sample's counts (column 4 of the live table) over the sampling time.
rc::SampleCounts ReadSampleCounts() {
  rc::SampleCounts s;
  for (int row = 1; row <= 12; ++row) {
    int count = 0;
    GetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(acquisition::kColCount, row), &count);
    s.n[row - 1] = count;
  }
  double seconds = SamplingTime;
  if (!(seconds > 0)) GetCtrlVal(panelHandle, PANEL_SAMPLING_TIME, &seconds);
  s.duration_s = seconds;
  return s;
}

// "3.1 / 2.8 / 4.0 mm": the standard deviations of x, y and z (the field is
// labelled "Tracer σ").
std::string SigmaText(const std::array<double, 9>& covariance) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f mm", 1000 * std::sqrt(covariance[0]),
                1000 * std::sqrt(covariance[4]), 1000 * std::sqrt(covariance[8]));
  return text;
}

void ApplyDisplayState();

// Switches the online display off after a failure, told once.
void SwitchDisplayOff(const std::string& why) {
  Graph = 0;
  SetCtrlVal(panelHandle, PANEL_GRAPH, 0);
  ApplyDisplayState();
  MessagePopup("Online tracking", (why + "\nThe online display has been switched off.").c_str());
}

// What the display toggle does on every change: the graph and the three
// indicators are reset, and while the display is on neither the readings
// nor the method can be changed.
void ApplyDisplayState() {
  CW3DGraphLib__DCWGraph3DClearData(gGraph, nullptr);
  SetCtrlVal(panelHandle, PANEL_TRACER_X, 0.0);
  SetCtrlVal(panelHandle, PANEL_TRACER_Y, 0.0);
  SetCtrlVal(panelHandle, PANEL_TRACER_Z, 0.0);
  SetCtrlVal(panelHandle, PANEL_TRACER_SIGMA, "");
  const int dim = Graph == 1 ? 1 : 0;
  SetCtrlAttribute(panelHandle, PANEL_READINGS, ATTR_DIMMED, dim);
  SetCtrlAttribute(panelHandle, PANEL_RPTMET, ATTR_DIMMED, dim);
  SetCtrlAttribute(mcPanelHandle, MCPANEL_RPTMET, ATTR_DIMMED, dim);
}

}  // namespace

RPT_CALLBACK(Real_Relative_Counts) {
  if (event != EVENT_COMMIT) return 0;
  constexpr const char* kTitle = "Measured relative counts";
  SetStatus(MCPANEL_RC_STATUS, "In Progress", Red());
  double threshold = 0.0;
  GetCtrlVal(mcPanelHandle, MCPANEL_COUNT_THRESHOLD, &threshold);
  try {
    rc::ValidateThreshold(threshold);
  } catch (const std::exception& e) {
    SetStatus(MCPANEL_RC_STATUS, "Standby", Green());
    MessagePopup(kTitle,
                 (std::string(e.what()) + "\n\"RealRelativeCounts.txt\" is unchanged.").c_str());
    return 0;
  }
  if (!app::SelectIntoFileBrowser(rpt::workspace::PopupFolder(rpt::workspace::Folder::kCounts))) {
    SetStatus(MCPANEL_RC_STATUS, "Standby", Green());
    MessagePopup(kTitle, "No count file was chosen; \"RealRelativeCounts.txt\" is unchanged.");
    return 0;
  }
  const double started = app::SummaryClock();
  try {
    const auto lock = app::LockWorkspace();
    const rc::RealRelativeCountsResult r = rc::WriteRealRelativeCounts(
        platform::MapPath(FileBrowser), threshold, rc::kRealRelativeCountsFile);
    SetStatus(MCPANEL_RC_STATUS, "Standby", Green());
    app::ShowSummary(mcPanelHandle, MCPANEL_SUMMARY,
                     std::string("\"") + rc::kRealRelativeCountsFile +
                         "\": " + Plural(r.accepted, "sample", "samples") + " written, " +
                         std::to_string(r.dropped) + " at or below the threshold dropped" +
                         app::TakenSince(started));
    if (r.accepted == 0 && r.records > 0) {
      MessagePopup(kTitle, ("No sample has a total count above the threshold; "
                            "\"RealRelativeCounts.txt\" holds no records (" +
                            Plural(r.dropped, "sample", "samples") + " dropped).")
                               .c_str());
    }
  } catch (const std::exception& e) {
    SetStatus(MCPANEL_RC_STATUS, "Standby", Green());
    MessagePopup(kTitle,
                 (std::string(e.what()) + "\n\"RealRelativeCounts.txt\" is unchanged.").c_str());
  }
  return 0;
}

RPT_CALLBACK(Open_File_R_C) {
  if (event != EVENT_COMMIT) return 0;
  app::ShowInViewer("Measured relative counts", rc::kRealRelativeCountsFile);
  return 0;
}

RPT_CALLBACK(Sim_Relative_Counts) {
  if (event != EVENT_COMMIT) return 0;
  constexpr const char* kTitle = "Simulated relative counts";
  if (!app::SelectIntoFileBrowser(
          rpt::workspace::PopupFolder(rpt::workspace::Folder::kSimCounts))) {
    MessagePopup(kTitle,
                 "No simulated-count file was chosen; \"SimRelativeCounts.txt\" is unchanged.");
    return 0;
  }
  const double started = app::SummaryClock();
  try {
    const auto lock = app::LockWorkspace();
    const rc::SimRelativeCountsResult r =
        rc::WriteSimRelativeCounts(platform::MapPath(FileBrowser), rc::kSimRelativeCountsFile);
    app::ShowSummary(
        mcPanelHandle, MCPANEL_SUMMARY,
        std::string("\"") + rc::kSimRelativeCountsFile + "\": " +
            Plural(r.records, "calibration position", "calibration positions") + " written" +
            (r.zero_sum > 0 ? ", " + std::to_string(r.zero_sum) + " summing to 0" : std::string()) +
            app::TakenSince(started));
    if (r.zero_sum > 0) {
      MessagePopup(kTitle,
                   (Plural(r.zero_sum, "calibration position has", "calibration positions have") +
                    " twelve simulated counts summing to 0; written with relative counts "
                    "of 0.")
                       .c_str());
    }
  } catch (const std::exception& e) {
    MessagePopup(kTitle,
                 (std::string(e.what()) + "\n\"SimRelativeCounts.txt\" is unchanged.").c_str());
  }
  return 0;
}

RPT_CALLBACK(Open_File_S_R_C) {
  if (event != EVENT_COMMIT) return 0;
  app::ShowInViewer("Simulated relative counts", rc::kSimRelativeCountsFile);
  return 0;
}

RPT_CALLBACK(Generate_Coordinates_RPT) {
  if (event != EVENT_COMMIT) return 0;
  constexpr const char* kTitle = "Reconstruction";
  const rc::MethodEntry* method = app::MethodOfPanelValue(RPTMET);
  if (method == nullptr) return 0;
  if (method->input == rc::MethodInput::kCounts) {
    app::ReconstructLikelihoodOffline();
    return 0;
  }
  const bool map = method == &rc::kMapMethod;
  if (!map) {
    double n = 0, k = 0;
    GetCtrlVal(mcPanelHandle, MCPANEL_WEIGHT_EXPONENT, &n);
    GetCtrlVal(mcPanelHandle, MCPANEL_WEIGHT_FACTOR, &k);
    try {
      rc::ValidateCarptWeights(n, k);
    } catch (const std::exception& e) {
      MessagePopup(kTitle, (std::string(e.what()) + "\nNo coordinate file was written.").c_str());
      return 0;
    }
  }
  SetCtrlAttribute(mcPanelHandle, MCPANEL_RPT_STATUS, ATTR_TEXT_COLOR, Red());
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 1);
  CmtSetCurrentThreadPriority(kTimeCritical);
  ProcessSystemEvents();
  SetCtrlVal(mcPanelHandle, MCPANEL_RPT_STATUS,
             map ? "In Progress Monte Carlo" : "In Progress CARPT");

  rc::ReconstructionRequest request;
  request.input_path = rc::kRealRelativeCountsFile;
  request.map_path = rc::kSimRelativeCountsFile;
  request.video_path = platform::MapPath(rpt::workspace::VideoFilePath());
  request.carpt = [](const rc::Counts12& r) {
    rc::CarptResult c;
    c.ok = CARPT(r);
    c.x = MatX;
    c.y = MatY;
    c.z = MatZ;
    return c;
  };
  request.on_position = [](double x, double y, double z) {
    display::PlotPositionMetres(mcGraph, x, y, z);
  };
  std::string message;
  const double started = app::SummaryClock();
  try {
    const auto lock = app::LockWorkspace();
    const app::RunOutcome run = app::RunReconstruction(*method, std::move(request));
    const rc::ReconstructionOutcome& r = run.result;
    app::ShowSummary(
        mcPanelHandle, MCPANEL_SUMMARY,
        std::string(method->title) + ": \"" + run.coordinate_path +
            "\": " + Plural(r.records, "position", "positions") + " written" +
            (r.kept_previous > 0 ? ", " + std::to_string(r.kept_previous) + " kept the previous one"
                                 : std::string()) +
            app::TakenSince(started) + app::FitsForSummary(r));
    if (r.kept_previous > 0) {
      message = Plural(r.kept_previous, "record", "records") + " of " + std::to_string(r.records) +
                " kept the previous position: " +
                (map ? "no map record fitted them."
                     : "the CARPT system had no defined solution (singular, or a distance that "
                       "is not a number).");
    }
  } catch (const std::exception& e) {
    message =
        std::string(e.what()) + "\nNo coordinate file was written; \"Video.txt\" is unchanged.";
  }
  CW3DGraphLib__DCWGraph3DClearData(mcGraph, nullptr);
  SetStatus(MCPANEL_RPT_STATUS, "Standby", Green());
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 0);
  if (!message.empty()) MessagePopup(kTitle, message.c_str());
  return 0;
}

RPT_CALLBACK(Open_File_RPT) {
  if (event != EVENT_COMMIT) return 0;
  app::ChooseAndShow("Reconstruction",
                     rpt::workspace::PopupFolder(rpt::workspace::Folder::kCoordinates));
  return 0;
}

RPT_CALLBACK(Toggle_Button_Graph) {
  if (event != EVENT_COMMIT) return 0;
  GetCtrlVal(panelHandle, PANEL_GRAPH, &Graph);
  // Switching on starts from the files as they are now (the map is read anew).
  if (Graph == 1) Online() = OnlineState{};
  ApplyDisplayState();
  return 0;
}

namespace {

// What the trackers read from the station on every tick.
rc::OnlineContext StationContext() {
  rc::OnlineContext c;
  c.map_path = rc::kSimRelativeCountsFile;
  c.carpt = [](const rc::Counts12& shares) {
    rc::CarptResult r;
    r.ok = CARPT(shares);
    r.x = MatX;
    r.y = MatY;
    r.z = MatZ;
    return r;
  };
  c.model = [] { return app::CalibrationResponseModel(app::CalibrationTables()); };
  c.likelihood = [] { return app::LikelihoodOptionsFor(app::PanelActivityMicrocurie()); };
  return c;
}

// One tick of `method`. Each method takes a fraction of a millisecond, far
// below any sampling time, so it runs in the tick. A failure (a missing map
// or calibration) is told once: the display goes off, so no further tick
// tries again. A sample without a position keeps what is shown; a method
// with an uncertainty says so in the "Tracer σ" field.
void TrackOnline(const rc::MethodEntry& method) {
  ProcessSystemEvents();
  // The events just processed may have switched the display off (and cleared
  // the graph); a point drawn now would outlive that.
  if (Graph != 1 || method.online == nullptr) return;
  rc::OnlineSample sample;
  sample.shares = ReadShares();
  if (method.input == rc::MethodInput::kCounts) sample.counts = ReadSampleCounts();
  OnlineState& online = Online();
  rc::OnlineFix fix;
  try {
    if (online.method != &method || !online.tracker) {
      online.tracker = method.online(StationContext());
      online.method = &method;
    }
    fix = online.tracker->Track(sample);
  } catch (const std::exception& e) {
    online = OnlineState{};
    SwitchDisplayOff(e.what());
    return;
  }
  if (method.has_uncertainty && !fix.fitted) {
    SetCtrlVal(panelHandle, PANEL_TRACER_SIGMA, "no fit, position kept");
    return;
  }
  if (!fix.show) return;
  ShowOnline(fix.x, fix.y, fix.z);
  if (method.has_uncertainty)
    SetCtrlVal(panelHandle, PANEL_TRACER_SIGMA, SigmaText(fix.covariance).c_str());
}

}  // namespace

void OnlineTrackingStep() {
  if (const rc::MethodEntry* method = app::MethodOfPanelValue(RPTMET)) TrackOnline(*method);
}

void OnlineRPTMC() { TrackOnline(rc::kMapMethod); }
void OnlineRPTCARPT() { TrackOnline(rc::kCarptMethod); }
void OnlineRPTLikelihood() { TrackOnline(rc::kLikelihoodMethod); }
