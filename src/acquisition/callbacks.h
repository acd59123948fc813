#pragma once
// The acquisition's operator and timer callbacks (detector switches, sampling
// and clock timers, the fast run), in the classic control-callback form; the
// station registers them by name (app/callback_table.cpp). All return 0.

#define RPT_CALLBACK(name) \
  int name(int panel, int control, int event, void* callbackData, int eventData1, int eventData2)

// Detector switches (detector_config.cpp).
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

// Timers (sampling.cpp, clock_tick.cpp) and the fast run (fast_run.cpp).
RPT_CALLBACK(Event_Timer);
RPT_CALLBACK(Clock_Time);
RPT_CALLBACK(Start_Sampling);
// The fast run's Stop button (fast_run.cpp).
RPT_CALLBACK(Stop_Sampling);
