// Reading sessions: start, end and elapsed times, START/STOP to every detector.

#include "acquisition/reading_session.h"

#include <string>
#include <vector>

#include "acquisition_fixture.h"

namespace {

using acq_test::AcquisitionTest;

// 31 July 2012 00:00:00 UTC (the fixture runs in UTC).
constexpr std::time_t kMidnight = 1343692800;
constexpr std::time_t At(int h, int m, int s) { return kMidnight + h * 3600 + m * 60 + s; }

TEST_F(AcquisitionTest, ElapsedTimeBorrowsAndCountsPastMidnight) {
  struct Case {
    std::time_t start, end;
    const char* start_text;
    const char* end_text;
    const char* elapsed;
  } cases[] = {
      {At(10, 59, 50), At(11, 0, 10), "10 : 59 : 50", "11 :  0 : 10", " 0 :  0 : 20"},
      {At(10, 30, 0), At(11, 10, 0), "10 : 30 :  0", "11 : 10 :  0", " 0 : 40 :  0"},
      {At(23, 59, 0), At(24, 1, 0), "23 : 59 :  0", " 0 :  1 :  0", " 0 :  2 :  0"},
      {At(9, 0, 0), At(35, 0, 5), " 9 :  0 :  0", "11 :  0 :  5", "26 :  0 :  5"},
  };
  for (const Case& c : cases) {
    clock->Set(c.start);
    network->log.clear();
    ReadingSF();
    EXPECT_EQ(CtrlText(PANEL_START_TIME), c.start_text);
    EXPECT_EQ(CtrlText(PANEL_END_TIME), "N/D");
    EXPECT_EQ(CtrlText(PANEL_ELAPSED_TIME), "N/D");
    EXPECT_EQ(F1, 0);
    clock->Set(c.end);
    ReadingEF();
    EXPECT_EQ(CtrlText(PANEL_END_TIME), c.end_text);
    EXPECT_EQ(CtrlText(PANEL_ELAPSED_TIME), c.elapsed) << c.start_text;
    ASSERT_EQ(network->log.size(), 24u);
    for (int n = 1; n <= 12; ++n) {
      EXPECT_EQ(network->log[n - 1], "#" + std::to_string(n) + " START");
      EXPECT_EQ(network->log[11 + n], "#" + std::to_string(n) + " STOP");
    }
  }
  // A clock set back during a session shows the same-day difference.
  acquisition::Elapsed back = acquisition::ElapsedTime(At(10, 0, 0), At(9, 59, 0));
  EXPECT_EQ(acquisition::TimeText(back.hours, back.minutes, back.seconds), "23 : 59 :  0");
}

// Detectors that do not answer refuse START and STOP: the switched-on ones
// are named in one message at each end of the session; the others still get
// both commands.
TEST_F(AcquisitionTest, DetectorsRefusingStartOrStopAreNamedOnce) {
  struct Case {
    std::vector<int> silent;  // detectors that do not answer
    std::vector<int> on;      // detectors switched on before they fall silent
    const char* start_text;   // "" for no message
    const char* stop_text;
  } cases[] = {
      {{}, {1, 2, 3}, "", ""},
      {{5}, {}, "", ""},
      {{5, 9},
       {9},
       "\"START\" was refused by detector 9 (#9); the session goes on; a detector that did not "
       "start may count nothing.",
       "\"STOP\" was refused by detector 9 (#9); a detector that did not stop may go on counting "
       "until it is switched off."},
      {{2, 11, 12},
       {2, 11, 12},
       "\"START\" was refused by detectors 2, 11 and 12 (#2, #11, #12); the session goes on; a "
       "detector that did not start may count nothing.",
       "\"STOP\" was refused by detectors 2, 11 and 12 (#2, #11, #12); a detector that did not "
       "stop may go on counting until it is switched off."},
  };
  for (const Case& c : cases) {
    for (int n : c.on) ASSERT_TRUE(Operate(PANEL_DET01 + n - 1, 1));
    for (int n : c.silent) network->SetFault(n, detectors::Fault::kNoAnswer);
    ui.messages.clear();
    network->log.clear();
    ReadingSF();
    ReadingEF();
    std::vector<std::string> expected;
    for (const char* text : {c.start_text, c.stop_text}) {
      if (*text != '\0') expected.push_back(text);
    }
    std::vector<std::string> told;
    for (const auto& m : ui.messages) {
      EXPECT_EQ(m.title, "Detectors");
      told.push_back(m.text);
    }
    EXPECT_EQ(told, expected);
    EXPECT_EQ(network->log.size(), 2 * (12 - c.silent.size()));
    for (int n : c.silent) network->SetFault(n, detectors::Fault::kNone);
    for (int n : c.on) ASSERT_TRUE(Operate(PANEL_DET01 + n - 1, 0));
  }
}

TEST_F(AcquisitionTest, SessionWithoutCountFileCreatesNone) {
  ReadingSF();
  EXPECT_EQ(VarPtr, nullptr);
  ReadingEF();
  EXPECT_TRUE(FilesIn("RPT1 Counts").empty());
}

}  // namespace
