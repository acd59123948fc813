#pragma once
// The process-wide run state lives with the acquisition, the lowest layer of
// glue that uses it (acquisition/run_state.h).

#include "acquisition/run_state.h"
