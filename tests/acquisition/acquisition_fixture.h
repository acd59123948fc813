#pragma once
// A headless station for the acquisition tests: the station fixture with the
// acquisition state reset, a backend that also records control changes, and
// optionally a scripted detector link whose counts the test chooses (the
// simulated network's counts are random; file fixtures need exact counts).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/station_fixture.h"
#include "acquisition/acquisition_state.h"
#include "app/callbacks.h"
#include "app/run_state.h"
#include "detectors/link.h"
#include "panels/panel_ids.h"
#include "platform/activex.h"
#include "platform/headless.h"
#include "platform/userint.h"

namespace acq_test {

// The headless backend plus a record of which controls changed, in order,
// and of every value shown in the fast-run sample counter.
class RecordingBackend : public platform::HeadlessBackend {
 public:
  void ControlChanged(int panel, int control) override {
    changes.push_back(control);
    if (panel == panelHandle && control == PANEL_EVENT_COUNTER) {
      int v = 0;
      GetCtrlVal(panel, control, &v);
      counter_values.push_back(v);
    }
  }
  std::vector<int> changes;
  std::vector<int> counter_values;
};

// Twelve detectors whose data reads return the counts the test queued
// (nullopt: the read yields no array; an empty queue reads 0). Queries get
// no answer. Every command and data read is logged as "#n TEXT".
class ScriptedLink : public detectors::Link {
 public:
  HRESULT SetAddress(const std::string& address) override {
    selected_ = address.size() >= 2 ? std::stoi(address.substr(1)) : 0;
    return S_OK;
  }
  HRESULT Open() override { return S_OK; }
  HRESULT Close() override { return S_OK; }
  HRESULT Comm(const std::string& command, std::optional<std::string>* answer) override {
    if (answer != nullptr) answer->reset();
    log.push_back("#" + std::to_string(selected_) + " " + command);
    return S_OK;
  }
  HRESULT GetData(long, long, std::optional<std::vector<std::int32_t>>* data) override {
    log.push_back("#" + std::to_string(selected_) + " GetData");
    data->reset();
    auto& q = queue[selected_ - 1];
    std::optional<int> next = 0;
    if (!q.empty()) {
      next = q.front();
      q.pop_front();
    }
    if (next) *data = std::vector<std::int32_t>{*next};
    return next ? S_OK : E_FAIL;
  }
  // One sample's twelve counts.
  void PushSample(const std::array<std::optional<int>, 12>& counts) {
    for (int i = 0; i < 12; ++i) queue[i].push_back(counts[i]);
  }
  std::array<std::deque<std::optional<int>>, 12> queue;
  std::vector<std::string> log;

 private:
  int selected_ = 0;
};

class AcquisitionTest : public rpt_test::StationTest {
 protected:
  AcquisitionTest() { start_station = false; }

  void SetUp() override {
    StationTest::SetUp();
    acquisition::ResetAcquisitionState();
    platform::SetBackend(&ui);
    if (scripted) {
      link = std::make_shared<ScriptedLink>();
      platform::RegisterActiveXFactory("mcb", [l = link](int, int) { return l; });
    }
    ASSERT_EQ(app::StartStation(), 0) << platform::LastLoadError();
  }

  void TearDown() override {
    acquisition::ResetAcquisitionState();
    StationTest::TearDown();
  }

  static bool Operate(int control, int value) {
    return platform::OperateControl(panelHandle, control, platform::Value{value});
  }
  static void SwitchAllDetectorsOn() {
    for (int c = PANEL_DET01; c <= PANEL_DET12; ++c) ASSERT_TRUE(Operate(c, 1));
  }
  static void TickClock() { platform::TickTimer(panelHandle, PANEL_CLOCK_TIMER); }
  static void TickSampling() { platform::TickTimer(panelHandle, PANEL_EVENT_TIMER); }

  static std::string Text(int column, int row) {
    std::string s;
    GetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(column, row), &s);
    return s;
  }
  static int Int(int column, int row) {
    int v = -1;
    GetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(column, row), &v);
    return v;
  }
  static double Double(int column, int row) {
    double v = -1;
    GetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(column, row), &v);
    return v;
  }
  static int Color(int column, int row) {
    int v = -1;
    GetTableCellAttribute(panelHandle, PANEL_TABLE, MakePoint(column, row), ATTR_TEXT_COLOR, &v);
    return v;
  }
  static std::string CtrlText(int control) {
    std::string s;
    GetCtrlVal(panelHandle, control, &s);
    return s;
  }
  static bool Dimmed(int control) { return platform::FindControl(panelHandle, control)->dimmed; }
  static bool Visible(int control) { return platform::FindControl(panelHandle, control)->visible; }

  // The files of a data folder, sorted.
  std::vector<std::filesystem::path> FilesIn(const char* folder) const {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(workspace / folder))
      files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }

  // Detectors on, count file on (when asked), fast-run mode chosen. Each
  // pause moves the clock and waits until the interface thread has run what
  // the worker posted before it: an interface that keeps up.
  void PrepareFastRun(int samples, int pause_ms, bool count_file = true) {
    SwitchAllDetectorsOn();
    TickClock();
    if (count_file) {
      ASSERT_TRUE(Operate(PANEL_SAVEFILE, 1));
    }
    ASSERT_TRUE(Operate(PANEL_TYPE_READINGS, 0));
    SetCtrlVal(panelHandle, PANEL_EVENTS, samples);
    SetCtrlVal(panelHandle, PANEL_SLEEP, pause_ms);
    acquisition::SetPauseFunction([this](int ms) {
      pauses.push_back(ms);
      clock->Advance(ms / 1000.0);
      std::promise<void> caught_up;
      platform::PostToInterface([&] { caught_up.set_value(); });
      caught_up.get_future().wait();
    });
  }

  static std::string Fixture(const std::string& name) {
    return ReadFile(std::filesystem::path(RPT_FIXTURES_DIR) / "acquisition" / name);
  }

  bool scripted = false;
  RecordingBackend ui;
  std::shared_ptr<ScriptedLink> link;
  std::vector<int> pauses;
};

class ScriptedTest : public AcquisitionTest {
 protected:
  ScriptedTest() { scripted = true; }
};

}  // namespace acq_test
