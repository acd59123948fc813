#include "app/callbacks.h"

// Filled in by the owner of this file; until then every command does nothing.
RPT_CALLBACK(Analyze_Results) { return 0; }
RPT_CALLBACK(Open_File_Result) { return 0; }
