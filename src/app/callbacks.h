#pragma once
// Every operator and timer callback of the three panels, registered by name
// (callback_table.cpp) before the panels are loaded. All have the classic
// control-callback form and return 0.

#define RPT_CALLBACK(name) \
  int name(int panel, int control, int event, void* callbackData, int eventData1, int eventData2)

// Shell (app/shell.cpp).
RPT_CALLBACK(End_Program);
RPT_CALLBACK(Open_Monte_Carlo);
RPT_CALLBACK(M_C_End_Program);
RPT_CALLBACK(Open_Results);
RPT_CALLBACK(R_End_Program);
RPT_CALLBACK(Open_File);

// Detector switches (acquisition/).
RPT_CALLBACK(ONOFF_Zelk01);
RPT_CALLBACK(ONOFF_Zelk02);
RPT_CALLBACK(ONOFF_Zelk03);
RPT_CALLBACK(ONOFF_Zelk04);
RPT_CALLBACK(ONOFF_Zelk05);
RPT_CALLBACK(ONOFF_Zelk06);
RPT_CALLBACK(ONOFF_Zelk07);
RPT_CALLBACK(ONOFF_Zelk08);
RPT_CALLBACK(ONOFF_Zelk09);
RPT_CALLBACK(ONOFF_Zelk10);
RPT_CALLBACK(ONOFF_Zelk11);
RPT_CALLBACK(ONOFF_Zelk12);

// Run switches (app/run_switches.cpp).
RPT_CALLBACK(ONOFF_Readings);
RPT_CALLBACK(ONOFF_Type_of_Readings);
RPT_CALLBACK(ONOFF_MinMax);
RPT_CALLBACK(ONOFF_SaveFile);
RPT_CALLBACK(Montecarlo_CARPT);
RPT_CALLBACK(SetPoint_SamplingTime);

// Timers and the fast run (acquisition/).
RPT_CALLBACK(Event_Timer);
RPT_CALLBACK(Clock_Time);
RPT_CALLBACK(Start_Sampling);

// Operator comfort: the fast run's Stop button (acquisition/fast_run.cpp) and
// the calibration panel's method ring (app/run_switches.cpp).
RPT_CALLBACK(Stop_Sampling);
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

// Results panel (app/callbacks_analysis.cpp).
RPT_CALLBACK(Analyze_Results);
RPT_CALLBACK(Open_File_Result);

// Called by the sampling-timer tick after its sample (app/callbacks_reconstruction.cpp).
void OnlineRPTMC();
void OnlineRPTCARPT();

namespace app {
// Registers every callback above by its name with the run-time.
void RegisterAllCallbacks();
}  // namespace app
