#pragma once
// Resource numbers and control numbers of the panels in "Zelk 01.uir".
// The program addresses controls by these numbers; the description file
// carries the same numbers and constant names.

// Panel resources.
inline constexpr int PANEL = 1;     // acquisition
inline constexpr int MCPANEL = 2;   // calibration
inline constexpr int RESPANEL = 3;  // results

// Acquisition panel.
inline constexpr int PANEL_DET01 = 2;
inline constexpr int PANEL_DET02 = 3;
inline constexpr int PANEL_DET03 = 4;
inline constexpr int PANEL_DET04 = 5;
inline constexpr int PANEL_DET05 = 6;
inline constexpr int PANEL_DET06 = 7;
inline constexpr int PANEL_DET07 = 8;
inline constexpr int PANEL_DET08 = 9;
inline constexpr int PANEL_DET09 = 10;
inline constexpr int PANEL_DET10 = 11;
inline constexpr int PANEL_DET11 = 12;
inline constexpr int PANEL_DET12 = 13;
inline constexpr int PANEL_HV = 14;
inline constexpr int PANEL_LLD = 15;
inline constexpr int PANEL_ULD = 16;
inline constexpr int PANEL_READINGS = 17;
inline constexpr int PANEL_TYPE_READINGS = 18;
inline constexpr int PANEL_MINMAX = 19;
inline constexpr int PANEL_SAVEFILE = 20;
inline constexpr int PANEL_START_SAMPLING = 21;
inline constexpr int PANEL_STOP_SAMPLING = 100;  // ends a fast run after its current sample
// What the last command of each panel did (files, records, time taken).
inline constexpr int PANEL_SUMMARY = 102;
inline constexpr int MCPANEL_SUMMARY = 103;
inline constexpr int RESPANEL_SUMMARY = 104;
// Every remembered setting back to the description's value (Restore_Defaults).
inline constexpr int PANEL_RESTORE_DEFAULTS = 160;
inline constexpr int PANEL_QUIT = 22;              // End_Program
inline constexpr int PANEL_OPEN_MONTE_CARLO = 23;  // Open_Monte_Carlo
inline constexpr int PANEL_OPEN_RESULTS = 24;      // Open_Results
inline constexpr int PANEL_RPTTEST = 25;
inline constexpr int PANEL_RPTMET = 26;
inline constexpr int PANEL_GRAPH = 27;
inline constexpr int PANEL_SAMPLING_NOTE = 28;  // dimmed and enabled with the sampling time
inline constexpr int PANEL_SAMPLING_TIME = 29;
inline constexpr int PANEL_EVENTS = 30;
inline constexpr int PANEL_SLEEP = 31;
inline constexpr int PANEL_EVENT_TIMER = 32;
inline constexpr int PANEL_OPEN_FILE = 33;  // Open_File
inline constexpr int PANEL_GRAPH3D = 34;
inline constexpr int PANEL_MCB = 35;
inline constexpr int PANEL_ELAPSED_TIME = 36;
inline constexpr int PANEL_END_TIME = 37;
inline constexpr int PANEL_START_TIME = 38;
inline constexpr int PANEL_CLOCK = 39;
inline constexpr int PANEL_TABLE = 40;
inline constexpr int PANEL_EVENT_COUNTER = 41;
inline constexpr int PANEL_TRACER_Z = 42;
inline constexpr int PANEL_TRACER_Y = 43;
inline constexpr int PANEL_TRACER_X = 44;
inline constexpr int PANEL_SAMPLING_TIME_SHOWN = 45;
inline constexpr int PANEL_CLOCK_TIMER = 46;
inline constexpr int PANEL_ALL_ON_NOTE = 51;
// Names the method when it is one the switch has no position for (the
// likelihood, chosen on the calibration panel); empty otherwise.
inline constexpr int PANEL_METHOD_NOTE = 170;
// The online position's standard deviations (likelihood only; empty otherwise).
inline constexpr int PANEL_TRACER_SIGMA = 171;

// Calibration panel.
inline constexpr int MCPANEL_GENERATE_GRID = 2;  // Generate_Coordinates
inline constexpr int MCPANEL_OPEN_GRID = 3;      // Open_File_G_C
inline constexpr int MCPANEL_SIMULATE = 4;       // Simulation_Counts
inline constexpr int MCPANEL_OPEN_SIM = 5;       // Open_File_S_C
inline constexpr int MCPANEL_REAL_RC = 6;        // Real_Relative_Counts
inline constexpr int MCPANEL_OPEN_REAL_RC = 7;   // Open_File_R_C
inline constexpr int MCPANEL_SIM_RC = 8;         // Sim_Relative_Counts
inline constexpr int MCPANEL_OPEN_SIM_RC = 9;    // Open_File_S_R_C
inline constexpr int MCPANEL_RECONSTRUCT = 10;   // Generate_Coordinates_RPT
inline constexpr int MCPANEL_OPEN_RPT = 11;      // Open_File_RPT
inline constexpr int MCPANEL_QUIT = 12;          // M_C_End_Program
inline constexpr int MCPANEL_RESPONSE_TABLE = 13;
inline constexpr int MCPANEL_DETECTOR_TABLE = 14;
inline constexpr int MCPANEL_COUNT_THRESHOLD = 16;
inline constexpr int MCPANEL_WEIGHT_EXPONENT = 18;
inline constexpr int MCPANEL_WEIGHT_FACTOR = 19;
inline constexpr int MCPANEL_COUNT_TIME = 20;
inline constexpr int MCPANEL_SOURCE_ACTIVITY = 21;
inline constexpr int MCPANEL_SAVE_SETUP = 22;  // Save_Setup
inline constexpr int MCPANEL_LOAD_SETUP = 23;  // Load_Setup
inline constexpr int MCPANEL_RC_STATUS = 27;
inline constexpr int MCPANEL_RPT_STATUS = 28;
inline constexpr int MCPANEL_TRAJECTORY_VIEWER = 121;  // Show_Trajectory_Viewer
// The reconstruction method, kept in step with PANEL_RPTMET (the run-state
// value RPTMET: 0 CARPT, 1 map search, 2 likelihood).
inline constexpr int MCPANEL_RPTMET = 101;
inline constexpr int MCPANEL_FIT_CURVES = 130;  // Fit_Curves: CARPT curves from the calibration
inline constexpr int MCPANEL_SIM_STATUS = 29;
inline constexpr int MCPANEL_GRAPH3D = 33;
inline constexpr int MCPANEL_HISTORIES = 140;        // photon histories per grid position
inline constexpr int MCPANEL_PHOTON_MODEL = 150;     // 0 documented, 1 exact
inline constexpr int MCPANEL_LAST_SIMULATION = 151;  // what the last completed run used
// The detector model tuned from counts at known positions (Tune_From_Positions).
inline constexpr int MCPANEL_TUNE = 230;
// With the likelihood chosen: one smooth path fitted to all samples (the
// trajectory fit) rather than each sample alone; dimmed for other methods.
inline constexpr int MCPANEL_FIT_TRAJECTORY = 231;

// Results panel.
inline constexpr int RESPANEL_VEL_MIN = 2;
inline constexpr int RESPANEL_VEL_MAX = 3;
inline constexpr int RESPANEL_MIN_COUNT = 4;
inline constexpr int RESPANEL_Y_MIN = 5;
inline constexpr int RESPANEL_Y_MAX = 6;
inline constexpr int RESPANEL_X_MIN = 7;
inline constexpr int RESPANEL_X_MAX = 8;
inline constexpr int RESPANEL_Z_MIN = 9;
inline constexpr int RESPANEL_Z_MAX = 10;
inline constexpr int RESPANEL_ANALYZE = 11;      // Analyze_Results
inline constexpr int RESPANEL_OPEN_RESULT = 12;  // Open_File_Result
inline constexpr int RESPANEL_QUIT = 13;         // R_End_Program
inline constexpr int RESPANEL_STATUS = 24;
inline constexpr int RESPANEL_RESULTS_VIEWER = 120;  // Show_Results_Viewer
inline constexpr int RESPANEL_FLOW_FIELDS = 130;     // Flow_Fields
