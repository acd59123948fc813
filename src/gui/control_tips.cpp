/*
 * Puts together the tooltip of one panel control from two halves: a fixed text on what the control
 * does, looked up by its constant, and the rule for what may be entered, which RuleTip derives
 * from the control's own description. ControlTip joins the halves and settles the punctuation
 * between them. The fixed texts form a table that is built once and only read afterwards, while
 * the rule is made anew at each call, so a control whose limits change needs no edit here.
 * MakeControlView asks for the text once for each widget it builds.
 */
#include "gui/control_tips.h"

#include <map>
#include <string>

#include "gui/control_view.h"

namespace gui {

namespace {

// By control constant; the numeric range is added from the description.
const std::map<std::string, const char*>& Tips() {
  // Built at the first call and kept until the program ends, so the reference returned stays
  // valid. A key must match Control::constant letter for letter: a misspelt one raises no error,
  // its text is just not found. Should a constant be entered twice, the map keeps the first entry
  // and silently drops the second. Write an entry without a closing full stop, since ControlTip
  // adds it, and leave numeric limits to the rule, or the two can come to disagree.
  static const std::map<std::string, const char*> tips = {
      // Acquisition panel.
      {"PANEL_HV",
       "High voltage a detector is configured with when it is switched on. Locked while readings "
       "are on"},
      {"PANEL_LLD",
       "Lower discriminator level a detector is configured with when it is switched on"},
      {"PANEL_ULD",
       "Upper discriminator level a detector is configured with when it is switched on"},
      {"PANEL_READINGS",
       "Timed readings: every sampling tick fills the live table and, with the count file on, "
       "appends a record to it. Needs all twelve detectors on"},
      {"PANEL_TYPE_READINGS",
       "Timed readings, or a fast run: samples taken back to back into a count file, in the "
       "background"},
      {"PANEL_MINMAX",
       "Per detector, the smallest and largest count and share of the total seen so far, in "
       "the live table"},
      {"PANEL_SAVEFILE",
       "Writes the readings to a new count file in \"RPT1 Counts\"; a fast run needs it on"},
      {"PANEL_SAMPLING_TIME",
       "Seconds of counting per sample, whole milliseconds. Takes effect at once; locked while "
       "readings are on"},
      {"PANEL_EVENTS", "Number of samples of a fast run (N samples write N - 1 records)"},
      {"PANEL_SLEEP", "Pause after each sample of a fast run"},
      {"PANEL_RPTTEST",
       "Writes a tracking-test file in \"RPT5 Calibration\" while readings are on (right-button "
       "presses are recorded)"},
      {"PANEL_START_SAMPLING",
       "Starts a fast run in the background (count file on, type \"Fast run\"); \"Samples "
       "taken\" follows it"},
      {"PANEL_STOP_SAMPLING",
       "Ends the fast run after the current sample; the count file holds every sample taken"},
      {"PANEL_RPTMET",
       "Reconstruction method of online tracking and of \"Reconstruct trajectory\": map search "
       "or CARPT (the calibration panel's \"Method\" shows the same choice)"},
      {"PANEL_GRAPH",
       "Online display: every tick shows the tracer's position in centimetres and draws it on "
       "the 3-D view. Needs readings on"},
      {"PANEL_OPEN_MONTE_CARLO", "Opens the calibration panel"},
      {"PANEL_OPEN_RESULTS", "Opens the results panel"},
      {"PANEL_OPEN_FILE", "Shows a count file of \"RPT1 Counts\" in the viewer"},
      {"PANEL_QUIT", "Ends the station (asks first while readings or a fast run are on). Ctrl+Q"},
      {"PANEL_RESTORE_DEFAULTS",
       "Sets every remembered setting back to its default and forgets the window places. Not "
       "while readings, a fast run or a command run"},
      // Calibration panel.
      {"MCPANEL_RESPONSE_TABLE",
       "Per detector: dead time in seconds and attenuation of the vessel contents per metre, "
       "used by the simulation and the likelihood. Serial numbers are read from the detectors"},
      {"MCPANEL_DETECTOR_TABLE",
       "Per detector: CARPT coefficients Ea0, Ea1, Ea2 and the position in centimetres. Serial "
       "numbers are read from the detectors"},
      {"MCPANEL_GENERATE_GRID",
       "Writes the calibration grid \"GCoordinate.txt\" (19200 positions) to the working "
       "directory"},
      {"MCPANEL_OPEN_GRID", "Shows \"GCoordinate.txt\" in the viewer"},
      {"MCPANEL_COUNT_TIME", "Counting time, seconds, of every simulated calibration position"},
      {"MCPANEL_SOURCE_ACTIVITY",
       "Tracer activity, microcurie. The likelihood takes it as known (counts absolute); 0 "
       "leaves it free"},
      {"MCPANEL_HISTORIES",
       "Photon histories per grid position; 1001 writes the documented calibration"},
      {"MCPANEL_SIMULATE",
       "Simulates what each of the twelve detectors counts at every grid position, in the "
       "background with progress and Cancel"},
      {"MCPANEL_OPEN_SIM", "Shows a simulated-count file in the viewer"},
      {"MCPANEL_SAVE_SETUP",
       "Saves both detector tables to a CSV file (\".csv\" is added when missing)"},
      {"MCPANEL_LOAD_SETUP", "Loads both detector tables from a CSV file saved before"},
      {"MCPANEL_PHOTON_MODEL",
       "Photon model of the simulation: documented (the files as always) or exact"},
      {"MCPANEL_COUNT_THRESHOLD",
       "Counts at or below this are left out when relative counts are formed"},
      {"MCPANEL_REAL_RC", "Turns a count file into measured relative counts"},
      {"MCPANEL_OPEN_REAL_RC", "Shows the measured relative counts in the viewer"},
      {"MCPANEL_SIM_RC", "Turns the joined simulated-count file into the map of relative counts"},
      {"MCPANEL_OPEN_SIM_RC", "Shows the simulated relative counts in the viewer"},
      {"MCPANEL_RPTMET",
       "Reconstruction method: map search, CARPT least squares, or the likelihood (which reads "
       "a count file of \"RPT1 Counts\")"},
      {"MCPANEL_WEIGHT_EXPONENT",
       "CARPT error-model exponent n; \"Fit curves\" fits the curves for it"},
      {"MCPANEL_WEIGHT_FACTOR", "CARPT weight factor k"},
      {"MCPANEL_RECONSTRUCT",
       "Reconstructs a trajectory with the method chosen and writes it to \"RPT2 Coordinates\""},
      {"MCPANEL_OPEN_RPT", "Shows a coordinate file of \"RPT2 Coordinates\" in the viewer"},
      {"MCPANEL_FIT_CURVES",
       "Replaces Ea0, Ea1, Ea2 by curves fitted to the calibration in the working directory for "
       "the weight exponent n, in the background with progress and Cancel"},
      {"MCPANEL_FIT_TRAJECTORY",
       "With the likelihood: fits one smooth path through all samples (the trajectory fit, as "
       "rpt reconstruct --trajectory) instead of each sample alone, in the background; also "
       "writes \"_Velocity.txt\""},
      {"MCPANEL_TUNE",
       "Tunes detector gains and positions to counts taken with the tracer held at known "
       "positions (as rpt tune): asks for the count file, the positions file (and the "
       "tracking-test file for rows x_m,y_m,z_m) and the tuned setup to write; the tables are "
       "the nominal setup, \"Tracer activity\" is taken as known"},
      {"MCPANEL_TRAJECTORY_VIEWER",
       "Opens a coordinate file in the viewer: three projections and the 3-D path"},
      {"MCPANEL_QUIT", "Closes the calibration panel. Ctrl+W or Esc"},
      // Results panel.
      {"RESPANEL_VEL_MIN", "Lower velocity limit, m/s"},
      {"RESPANEL_VEL_MAX", "Upper velocity limit, m/s"},
      {"RESPANEL_MIN_COUNT", "A cell is written when its sample count is greater than this"},
      {"RESPANEL_Y_MIN", "X-Z slab: lower y bound, m (exclusive)"},
      {"RESPANEL_Y_MAX", "X-Z slab: upper y bound, m (exclusive)"},
      {"RESPANEL_X_MIN", "Y-Z slab: lower x bound, m (exclusive)"},
      {"RESPANEL_X_MAX", "Y-Z slab: upper x bound, m (exclusive)"},
      {"RESPANEL_Z_MIN", "X-Y layer: lower z bound, m (exclusive)"},
      {"RESPANEL_Z_MAX", "X-Y layer: upper z bound, m (exclusive)"},
      {"RESPANEL_ANALYZE",
       "Analyses a coordinate file; the eleven result files go to \"RPT3 Results\""},
      {"RESPANEL_OPEN_RESULT", "Shows a result file of \"RPT3 Results\" in the viewer"},
      {"RESPANEL_RESULTS_VIEWER",
       "Opens an analysis results folder in the viewer: velocity, occupancy and deviation maps"},
      {"RESPANEL_FLOW_FIELDS",
       "Mean velocity, turbulence and circulation times of a coordinate file, written to "
       "\"RPT3 Results/<name>_flow\" and shown in the viewer"},
      {"RESPANEL_QUIT", "Closes the results panel. Ctrl+W or Esc"},
  };
  // Handed out by reference so that a lookup does not copy the whole map.
  return tips;
}

}  // namespace

// Tries the exact constant first, then the text shared by the detector switches, and adds the rule
// last. An empty result means that neither half had anything to say, and MakeControlView then sets
// no tooltip.
QString ControlTip(const platform::Control& c) {
  QString tip;
  const auto& tips = Tips();
  // An exact entry wins over the shared detector text. Searching backwards from position 0 can
  // match only at the very start, so rfind serves as a prefix test: "PANEL_DET1" passes, while
  // "MCPANEL_DETECTOR_TABLE" fails because the prefix begins at its third character. The kind is
  // tested too, so that another sort of control whose constant begins the same way does not get a
  // text about switching.
  if (auto it = tips.find(c.constant); it != tips.end()) {
    // The table's bytes are read as UTF-8, so a unit sign or accented letter added there has to be
    // stored in that encoding.
    tip = QString::fromUtf8(it->second);
  } else if (c.constant.rfind("PANEL_DET", 0) == 0 &&
             c.kind == platform::ControlKind::kBinarySwitch) {
    // One text for each switch that passes the prefix and kind tests, which spares the table an
    // entry per detector. A switch given an entry of its own would show that one instead.
    tip = QStringLiteral(
        "Switches the detector on, configured with the high voltage and discriminators shown "
        "now, or off. The run switches appear once all twelve are on");
  }
  // Empty for a read-only control and for one that is not numeric; the fixed text then stands
  // alone.
  const QString rule = RuleTip(c);
  // The rule opens with the control's label or constant, so it can be read without a fixed text
  // before it. When both halves are empty this returns the empty string.
  if (tip.isEmpty()) return rule;
  // The table texts carry no final full stop, so it is added here.
  if (rule.isEmpty()) return tip + QLatin1Char('.');
  // The rule brings its own full stop, so only the joint needs one. With the label "Sleep", the
  // unit "s" and limits 0 and 10, the pause entry would read "Pause after each sample of a fast
  // run. Sleep, in s: from 0 to 10. Enter or leaving the field commits it."
  return tip + QStringLiteral(". ") + rule;
}

}  // namespace gui
