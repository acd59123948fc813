#include "app/callbacks.h"

// Filled in by the owner of this file; until then every command does nothing.
RPT_CALLBACK(Real_Relative_Counts) { return 0; }
RPT_CALLBACK(Open_File_R_C) { return 0; }
RPT_CALLBACK(Sim_Relative_Counts) { return 0; }
RPT_CALLBACK(Open_File_S_R_C) { return 0; }
RPT_CALLBACK(Generate_Coordinates_RPT) { return 0; }
RPT_CALLBACK(Open_File_RPT) { return 0; }
RPT_CALLBACK(Toggle_Button_Graph) { return 0; }
void OnlineRPTMC() {}
void OnlineRPTCARPT() {}
