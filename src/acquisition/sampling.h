#pragma once
// Samples: one pass over detectors "#1".."#12" reading one count from each.

// A timed sample: counts, their total and each row's percentage of the total
// into the live table (a total of 0 shows 0.0 in every row), statistics when
// they are on, a count-file record when the file is on and this is not the
// session's first sample.
void GETDATA();
// A fast sample: the count-file record only; the table is not touched.
void GETDATAFAST();

namespace acquisition {

// The online-tracking step the sampling timer runs after its sample while the
// online display is on. The station hands its reconstruction glue in at
// registration (the step tracks with the method chosen on the panel); no
// step set, nothing runs.
using OnlineTrackingStep = void (*)();
void SetOnlineTrackingStep(OnlineTrackingStep step);

}  // namespace acquisition
