#pragma once
// Every operator and timer callback of the three panels, registered by name
// (callback_table.cpp) before the panels are loaded. All have the classic
// control-callback form and return 0. The acquisition declares its own
// (acquisition/callbacks.h).

#include "acquisition/callbacks.h"  // RPT_CALLBACK and the acquisition's callbacks

// Shell (app/shell.cpp).
RPT_CALLBACK(End_Program);
RPT_CALLBACK(Open_Monte_Carlo);
RPT_CALLBACK(M_C_End_Program);
RPT_CALLBACK(Open_Results);
RPT_CALLBACK(R_End_Program);
RPT_CALLBACK(Open_File);

// Run switches (app/run_switches.cpp).
RPT_CALLBACK(ONOFF_Readings);
RPT_CALLBACK(ONOFF_Type_of_Readings);
RPT_CALLBACK(ONOFF_MinMax);
RPT_CALLBACK(ONOFF_SaveFile);
RPT_CALLBACK(Montecarlo_CARPT);
RPT_CALLBACK(SetPoint_SamplingTime);

// The calibration panel's method ring (app/run_switches.cpp).
RPT_CALLBACK(Method_Ring);

// Calibration panel: grid and simulation (app/callbacks_montecarlo.cpp).
RPT_CALLBACK(Generate_Coordinates);
RPT_CALLBACK(Open_File_G_C);
RPT_CALLBACK(Simulation_Counts);
RPT_CALLBACK(Open_File_S_C);
RPT_CALLBACK(Save_Setup);
RPT_CALLBACK(Load_Setup);

// Calibration panel: relative counts and reconstruction; online tracking
// (app/callbacks_reconstruction.cpp).
RPT_CALLBACK(Real_Relative_Counts);
RPT_CALLBACK(Open_File_R_C);
RPT_CALLBACK(Sim_Relative_Counts);
RPT_CALLBACK(Open_File_S_R_C);
RPT_CALLBACK(Generate_Coordinates_RPT);
RPT_CALLBACK(Open_File_RPT);
RPT_CALLBACK(Toggle_Button_Graph);
// CARPT's curves fitted to the calibration (app/callbacks_likelihood.cpp).
RPT_CALLBACK(Fit_Curves);
// The detector model tuned from known positions (app/callbacks_tune.cpp).
RPT_CALLBACK(Tune_From_Positions);

// Results panel (app/callbacks_analysis.cpp).
RPT_CALLBACK(Analyze_Results);
RPT_CALLBACK(Open_File_Result);

// The results viewer (app/callbacks_results_viewer.cpp): results panel and
// calibration panel.
RPT_CALLBACK(Show_Results_Viewer);
RPT_CALLBACK(Show_Trajectory_Viewer);
RPT_CALLBACK(Flow_Fields);

// "Restore defaults" on the acquisition panel (app/callbacks_settings.cpp).
RPT_CALLBACK(Restore_Defaults);

// The online-tracking step the sampling timer runs after its sample
// (app/callbacks_reconstruction.cpp), handed to the acquisition at
// registration: it tracks with the method the panel's RPTMET stands for.
void OnlineTrackingStep();
// The step of one method, whatever the panel shows.
void OnlineRPTMC();
void OnlineRPTCARPT();
void OnlineRPTLikelihood();

namespace app {
// The likelihood's offline run from the calibration panel, which
// Generate_Coordinates_RPT hands over to with that method chosen.
void ReconstructLikelihoodOffline();
// The same with "Fit whole trajectory" on: one path through every sample,
// in the background (app/callbacks_trajectory.cpp).
void ReconstructTrajectoryOffline();
// The calibration panel's "Tracer activity" in microcurie; 0 (free scale)
// when it is not above 0.
double PanelActivityMicrocurie();
// Registers every callback above by its name with the run-time.
void RegisterAllCallbacks();
}  // namespace app
