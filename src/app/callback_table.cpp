/*
 * Binds callback names to functions and gives the acquisition its tracking step. It has to run
 * before the panels are loaded, since they refer to callbacks by name.
 */
#include "acquisition/sampling.h"
#include "app/callbacks.h"
#include "platform/userint.h"

namespace app {

void RegisterAllCallbacks() {
  // Passed as a pointer, so the acquisition can run the step without naming an app function.
  acquisition::SetOnlineTrackingStep(&OnlineTrackingStep);
// REG(Open_File) registers "Open_File" with &Open_File, so renaming a function also changes its
// registered name.
#define REG(name) platform::RegisterCallback(#name, &name)
  REG(End_Program);
  REG(Open_Monte_Carlo);
  REG(M_C_End_Program);
  REG(Open_Results);
  REG(R_End_Program);
  REG(Open_File);
  REG(ONOFF_Zelk01);
  REG(ONOFF_Zelk02);
  REG(ONOFF_Zelk03);
  REG(ONOFF_Zelk04);
  REG(ONOFF_Zelk05);
  REG(ONOFF_Zelk06);
  REG(ONOFF_Zelk07);
  REG(ONOFF_Zelk08);
  REG(ONOFF_Zelk09);
  REG(ONOFF_Zelk10);
  REG(ONOFF_Zelk11);
  REG(ONOFF_Zelk12);
  REG(ONOFF_Readings);
  REG(ONOFF_Type_of_Readings);
  REG(ONOFF_MinMax);
  REG(ONOFF_SaveFile);
  REG(Montecarlo_CARPT);
  REG(SetPoint_SamplingTime);
  REG(Event_Timer);
  REG(Clock_Time);
  REG(Start_Sampling);
  REG(Generate_Coordinates);
  REG(Open_File_G_C);
  REG(Simulation_Counts);
  REG(Open_File_S_C);
  REG(Save_Setup);
  REG(Load_Setup);
  REG(Real_Relative_Counts);
  REG(Open_File_R_C);
  REG(Sim_Relative_Counts);
  REG(Open_File_S_R_C);
  REG(Generate_Coordinates_RPT);
  REG(Open_File_RPT);
  REG(Toggle_Button_Graph);
  REG(Analyze_Results);
  REG(Open_File_Result);
  REG(Show_Results_Viewer);
  REG(Show_Trajectory_Viewer);
  REG(Flow_Fields);
  REG(Stop_Sampling);
  REG(Method_Ring);
  REG(Fit_Curves);
  REG(Tune_From_Positions);
  // The list is kept by hand: a newly declared callback needs its own REG line.
  REG(Restore_Defaults);
#undef REG
}

}  // namespace app
