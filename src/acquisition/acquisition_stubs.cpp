#include "app/callbacks.h"

// Filled in by the owner of this file; until then every command does nothing.
RPT_CALLBACK(ONOFF_Zelk01) { return 0; }
RPT_CALLBACK(ONOFF_Zelk02) { return 0; }
RPT_CALLBACK(ONOFF_Zelk03) { return 0; }
RPT_CALLBACK(ONOFF_Zelk04) { return 0; }
RPT_CALLBACK(ONOFF_Zelk05) { return 0; }
RPT_CALLBACK(ONOFF_Zelk06) { return 0; }
RPT_CALLBACK(ONOFF_Zelk07) { return 0; }
RPT_CALLBACK(ONOFF_Zelk08) { return 0; }
RPT_CALLBACK(ONOFF_Zelk09) { return 0; }
RPT_CALLBACK(ONOFF_Zelk10) { return 0; }
RPT_CALLBACK(ONOFF_Zelk11) { return 0; }
RPT_CALLBACK(ONOFF_Zelk12) { return 0; }
RPT_CALLBACK(Event_Timer) { return 0; }
RPT_CALLBACK(Clock_Time) { return 0; }
RPT_CALLBACK(Start_Sampling) { return 0; }
