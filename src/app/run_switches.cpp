#include "app/callbacks.h"

// Filled in by the owner of this file; until then every command does nothing.
RPT_CALLBACK(ONOFF_Readings) { return 0; }
RPT_CALLBACK(ONOFF_Type_of_Readings) { return 0; }
RPT_CALLBACK(ONOFF_MinMax) { return 0; }
RPT_CALLBACK(ONOFF_SaveFile) { return 0; }
RPT_CALLBACK(Montecarlo_CARPT) { return 0; }
RPT_CALLBACK(SetPoint_SamplingTime) { return 0; }
