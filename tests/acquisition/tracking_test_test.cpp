// The tracking-test file: one record per right-button press, seen by polling
// between fast samples.

#include "acquisition/tracking_test.h"

#include "acquisition_fixture.h"

namespace {

using acq_test::ScriptedTest;

// Six samples give six polls. The three polls with the button down count as one press, and the
// release re-arms the detection, so the run writes two records.
TEST_F(ScriptedTest, HeldPressWritesOneRecordAndAReleaseArmsTheNext) {
  PrepareFastRun(6, 1042);
  SetCtrlVal(panelHandle, PANEL_RPTTEST, 1);
  // Poll after each sample: down over three polls, up, down, up.
  ui.right_button = {true, true, true, false, true, false};
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));
  auto files = FilesIn("RPT5 Calibration");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "Tue_Jul_31_14_05_33_2012.txt");
  EXPECT_EQ(ReadFile(files[0]), Fixture("tracking_test_2.txt"));
  EXPECT_EQ(RPTTESTVarPtr, nullptr);
  EXPECT_EQ(FilesIn("RPT1 Counts").size(), 1u);
}

TEST_F(ScriptedTest, RunWithoutPressWritesTheHeaderOnly) {
  PrepareFastRun(3, 0);
  SetCtrlVal(panelHandle, PANEL_RPTTEST, 1);
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));
  // The header takes the first 53 bytes of the file; the records follow it.
  EXPECT_EQ(ReadFile(FilesIn("RPT5 Calibration")[0]), Fixture("tracking_test_2.txt").substr(0, 53));
}

// The first run ends with the button down, and that state must outlive the run. Otherwise the
// first poll of the second run would look like a new press.
TEST_F(ScriptedTest, PressStillHeldFromTheLastRunIsNotRecordedAgain) {
  PrepareFastRun(1, 0);
  SetCtrlVal(panelHandle, PANEL_RPTTEST, 1);
  ui.right_button = {true};
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));
  // The file name holds the time to the second, so one second more gives the second run its own
  // file.
  clock->Advance(1.0);
  ui.right_button = {true};
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));
  auto files = FilesIn("RPT5 Calibration");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(ReadFile(files[0]).size(), 53u + 50u);
  // 53 bytes are the header alone; the first run's file has one 50-byte record more.
  EXPECT_EQ(ReadFile(files[1]).size(), 53u);
}

TEST_F(ScriptedTest, RecordFieldsAreRightAlignedAndNotPadded) {
  // The pinned time is 14:05:33; five hours and 26 seconds earlier is 09:05:07, which gives
  // one-digit fields without leading zeros.
  clock->Set(rpt_test::kPinnedTime - 5 * 3600 - 26, 42);  // 09:05:07.042
  WriteRPTTest();
  ui.right_button = {true};
  RPTTestFunction();
  acquisition::CloseRPTTest();
  std::string text = ReadFile(FilesIn("RPT5 Calibration")[0]);
  EXPECT_EQ(text.substr(53), "          9           5           7            42\n");
}

TEST_F(ScriptedTest, MissingCalibrationFolderIsToldOnceAndTheRunGoesOn) {
  std::filesystem::remove_all(workspace / "RPT5 Calibration");
  link->PushSample({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  link->PushSample({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
  PrepareFastRun(2, 0);
  SetCtrlVal(panelHandle, PANEL_RPTTEST, 1);
  // A press is scripted although no file could be opened, so the poll must cope with a null file
  // pointer.
  ui.right_button = {true, false};
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("\"RPT5 Calibration/Tue_Jul_31_14_05_33_2012.txt\""),
            std::string::npos);
  // The folder must not be created again by the failed open.
  EXPECT_FALSE(std::filesystem::exists(workspace / "RPT5 Calibration"));
  EXPECT_EQ(ReadFile(FilesIn("RPT1 Counts")[0]).size(), 2u * 118u);
}

// A record that cannot be written (a full disk) is told once, like the count
// file's, and the file is closed; later presses write nothing.
TEST_F(ScriptedTest, AWriteFailureIsToldOnceAndRecordingStops) {
  WriteRPTTest();
  ASSERT_NE(RPTTESTVarPtr, nullptr);
  // The real file is closed before its pointer is replaced, so the handle does not leak.
  std::fclose(RPTTESTVarPtr);
  RPTTESTVarPtr = std::fopen("/dev/full", "w");  // every flush fails: no space left
  ASSERT_NE(RPTTESTVarPtr, nullptr);
  // One value is used per poll: the press that fails, a release, then a new press that would write
  // again if recording had not stopped.
  ui.right_button = {true, false, true};
  RPTTestFunction();
  EXPECT_EQ(RPTTESTVarPtr, nullptr);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].title, "Tracking-test file");
  EXPECT_NE(ui.messages[0].text.find(
                "\"RPT5 Calibration/Tue_Jul_31_14_05_33_2012.txt\" cannot be written any more"),
            std::string::npos);
  RPTTestFunction();
  RPTTestFunction();
  EXPECT_EQ(ui.messages.size(), 1u);
}

}  // namespace
