#pragma once
// The status and summary texts live with the acquisition, the lowest layer
// of glue that shows them (acquisition/status_text.h).

#include "acquisition/status_text.h"
