// Count files: names, the fast run's bytes, flushing, and files that cannot
// be created or would replace another.

#include "acquisition/count_file.h"

#include "acquisition/dated_file.h"
#include "acquisition_fixture.h"
#include "util/dated_name.h"

namespace {

using acq_test::AcquisitionTest;
using acq_test::ScriptedTest;

// Checks count files from their names down to their bytes, mostly with a scripted link that makes
// the counts exact. A test queues samples with PushSample, starts a run through the panel's
// controls and then reads the file back from the workspace. The first sample of a run gives no
// record, so N samples leave N - 1. The size checks rest on 118 bytes for the header with its
// blank line and 118 for a record with its newline. File names come from the test clock, which
// moves only when a test or a pause advances it.
TEST(DatedFileName, ReplacesBlanksAndColonsAfterTheFolderOnly) {
  struct Case {
    const char* folder;
    const char* asctime;
    std::size_t from;
    const char* name;
  } cases[] = {
      {"c:/RPT1 Counts/", "Tue Jul 31 14:05:33 2012\n", 13,
       "c:/RPT1 Counts/Tue_Jul_31_14_05_33_2012.txt"},
      {"c:/RPT1 Counts/", "Tue Jul  3 14:05:33 2012\n", 13,
       "c:/RPT1 Counts/Tue_Jul__3_14_05_33_2012.txt"},
      {"c:/RPT5 Calibration/", "Tue Jul 31 14:05:33 2012\n", 20,
       "c:/RPT5 Calibration/Tue_Jul_31_14_05_33_2012.txt"},
  };
  // Replacement starts at index `from`, which lies past the folder's colon at index 1 and blank at
  // index 7, so both survive. The newline that ends the asctime text does not reach the name.
  for (const Case& c : cases) EXPECT_EQ(rpt::DatedFileName(c.folder, c.asctime, c.from), c.name);
  // Hour, minute and second are padded to two places and milliseconds to three, which gives a
  // fixed 18 characters.
  EXPECT_EQ(acquisition::RecordTimeStamp(9, 5, 7, 42), " 9 :  5 :  7 :  42");
}

TEST_F(ScriptedTest, FiveSampleFastRunWritesFourRecordsByteForByte) {
  link->PushSample({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});  // first sample: never written
  link->PushSample({1520, 875, 0, 12, 345, 6789, 100, 2, 33, 444, 5555, 66666});
  link->PushSample({1234567, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  link->PushSample({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  link->PushSample({999999, 88, 7, 654321, 0, 1, 22, 333, 4444, 55555, 666666, 7});
  PrepareFastRun(5, 250);
  // PrepareFastRun switches the detectors on, which logs commands of its own; clearing them makes
  // index 0 the session's first START.
  link->log.clear();
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));

  EXPECT_EQ(ui.counter_values, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(pauses, (std::vector<int>{250, 250, 250, 250}));  // between samples only
  auto files = FilesIn("RPT1 Counts");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "Tue_Jul_31_14_05_33_2012.txt");
  EXPECT_EQ(ReadFile(files[0]), Fixture("fast_run_5.txt"));
  EXPECT_EQ(acquisition::LastCountFilePath(), "RPT1 Counts/Tue_Jul_31_14_05_33_2012.txt");
  EXPECT_EQ(VarPtr, nullptr);

  // The session brackets the samples; the table is not touched.
  ASSERT_EQ(link->log.size(), 12u + 5u * 12u + 12u);
  EXPECT_EQ(link->log.front(), "#1 START");
  EXPECT_EQ(link->log[12], "#1 GetData");
  EXPECT_EQ(link->log.back(), "#12 STOP");
  EXPECT_EQ(Int(4, 1), 0);
  EXPECT_EQ(platform::LastThreadPriority(), 15);
  EXPECT_EQ(platform::LastTimerResolution(), 1u);
  for (int c : {PANEL_TYPE_READINGS, PANEL_EVENTS, PANEL_START_SAMPLING}) EXPECT_FALSE(Dimmed(c));
}

TEST_F(ScriptedTest, FastRunWithoutSamplesStillWritesTheHeader) {
  PrepareFastRun(0, 0);
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));
  auto files = FilesIn("RPT1 Counts");
  ASSERT_EQ(files.size(), 1u);
  std::string text = ReadFile(files[0]);
  EXPECT_EQ(text, Fixture("fast_run_5.txt").substr(0, 118));
  EXPECT_TRUE(ui.counter_values.empty());
}

TEST_F(ScriptedTest, EachRecordReachesTheFileBeforeTheSessionEnds) {
  SwitchAllDetectorsOn();
  TickClock();
  ASSERT_TRUE(Operate(PANEL_SAVEFILE, 1));
  ASSERT_TRUE(Operate(PANEL_READINGS, 1));
  auto files = FilesIn("RPT1 Counts");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ReadFile(files[0]).size(), 118u);  // header on disk at once
  for (int tick = 1; tick <= 3; ++tick) {
    link->PushSample({tick, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Tick 1 leaves the size at 118, tick 2 makes it 236 and tick 3 makes it 354.
    TickSampling();
    // Read through another stream while the session's file is still open.
    EXPECT_EQ(ReadFile(files[0]).size(), 118u + (tick - 1) * 118u) << "tick " << tick;
  }
  ASSERT_TRUE(Operate(PANEL_READINGS, 0));
  EXPECT_EQ(VarPtr, nullptr);
}

TEST_F(ScriptedTest, MissingFolderIsToldOnceAndTheTableStillFills) {
  std::filesystem::remove_all(workspace / "RPT1 Counts");
  SwitchAllDetectorsOn();
  TickClock();
  ASSERT_TRUE(Operate(PANEL_SAVEFILE, 1));
  ASSERT_TRUE(Operate(PANEL_READINGS, 1));
  for (int tick = 1; tick <= 3; ++tick) {
    link->PushSample({10 * tick, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    TickSampling();
  }
  // The cell holds the latest tick's count, 10 * 3, not the sum of 60 over the three ticks.
  EXPECT_EQ(Int(4, 1), 30);
  EXPECT_EQ(Double(6, 1), 100.0);
  ASSERT_TRUE(Operate(PANEL_READINGS, 0));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("\"RPT1 Counts/Tue_Jul_31_14_05_33_2012.txt\""),
            std::string::npos)
      << ui.messages[0].text;
  // Nothing written anywhere else.
  std::size_t entries = 0;
  // Directories add 0 to the sum, so the data folders that remain do not count as entries.
  for (auto it = std::filesystem::recursive_directory_iterator(workspace);
       it != std::filesystem::recursive_directory_iterator(); ++it)
    entries += it->is_regular_file();
  EXPECT_EQ(entries, 0u);
  EXPECT_TRUE(acquisition::LastCountFilePath().empty());
}

TEST_F(ScriptedTest, SecondRunInTheSameSecondNeverReplacesTheFirstFile) {
  link->PushSample({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  link->PushSample({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
  PrepareFastRun(2, 0);
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));
  auto files = FilesIn("RPT1 Counts");
  ASSERT_EQ(files.size(), 1u);
  std::string first = ReadFile(files[0]);
  // Header plus the one record of sevens. The queue is now empty and further reads give 0, so a
  // second run that replaced this file would change its bytes.
  ASSERT_EQ(first.size(), 2u * 118u);

  // The clock here stands still, so the name stays taken: the operator is
  // told and the earlier file is kept whole.
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("already exists"), std::string::npos);
  EXPECT_EQ(ReadFile(files[0]), first);

  // Once the clock has moved on, the next run gets its own file.
  clock->Advance(1.0);
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));
  EXPECT_EQ(FilesIn("RPT1 Counts").size(), 2u);
}

}  // namespace
