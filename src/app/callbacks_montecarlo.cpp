#include "app/callbacks.h"

// Filled in by the owner of this file; until then every command does nothing.
RPT_CALLBACK(Generate_Coordinates) { return 0; }
RPT_CALLBACK(Open_File_G_C) { return 0; }
RPT_CALLBACK(Simulation_Counts) { return 0; }
RPT_CALLBACK(Open_File_S_C) { return 0; }
RPT_CALLBACK(Save_Setup) { return 0; }
RPT_CALLBACK(Load_Setup) { return 0; }
