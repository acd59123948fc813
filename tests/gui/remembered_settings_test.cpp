// The station's settings file as the operator meets it: a value typed into a
// spin box and a moved window come back after the station is started again
// on the same file, and "Restore defaults" empties it. The file is a
// temporary one; the developer's own settings are never read or written.

#include "app/remembered_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "../support/qt_application.h"
#include "../support/scratch_dir.h"
#include "acquisition/acquisition_state.h"
#include "app/run_state.h"
#include "app/station.h"
#include "gui/panel_window.h"
#include "gui/qt_backend.h"
#include "gui/settings_file.h"
#include "panels/panel_ids.h"
#include "platform/paths.h"
#include "platform/userint.h"

namespace {

namespace fs = std::filesystem;

class SettingsFileOnQt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rpt_test::EnsureQApplication(); }

  void SetUp() override {
    old_cwd = fs::current_path();
    workspace = rpt_test::ScratchPath("gui");
    fs::remove_all(workspace);
    for (const char* folder : platform::kDataFolders) fs::create_directories(workspace / folder);
    fs::current_path(workspace);
    settings_path = QString::fromStdString((workspace / "station.ini").string());
    Start();
  }

  void TearDown() override {
    Stop();
    fs::current_path(old_cwd);
    fs::remove_all(workspace);
  }

  // The station's start-up as station_main does it, on the temporary file.
  void Start() {
    platform::ResetRuntime();
    app::ResetRunState();
    acquisition::ResetAcquisitionState();
    backend = std::make_unique<gui::QtBackend>();
    platform::SetBackend(backend.get());
    platform::SetResourceDirectory(RPT_PANELS_DIR);
    app::InstallDefaultComponents(5);
    settings = std::make_unique<gui::SettingsFile>(settings_path);
    backend->RememberWindowPlaces(settings.get());
    ASSERT_EQ(app::StartStation(), 0) << platform::LastLoadError();
    app::AttachSettings(*settings);
    QTest::qWait(400);  // the windows are placed
  }

  void Stop() {
    if (backend != nullptr) backend->SaveWindowPlaces();  // as the end of the event loop does
    app::DetachSettings();
    platform::SetBackend(nullptr);
    backend.reset();
    settings.reset();
    acquisition::ResetAcquisitionState();
    platform::ResetRuntime();
    app::ResetRunState();
  }

  QSpinBox* Box(int control) {
    return qobject_cast<QSpinBox*>(backend->Window(panelHandle)->ControlWidget(control));
  }

  QStringList KeysOnDisk() const {
    return QSettings(settings_path, QSettings::IniFormat).allKeys();
  }

  std::unique_ptr<gui::QtBackend> backend;
  std::unique_ptr<gui::SettingsFile> settings;
  QString settings_path;
  fs::path workspace, old_cwd;
};

TEST_F(SettingsFileOnQt, TypedValueAndMovedWindowComeBackAndRestoreDefaultsForgetsThem) {
  ASSERT_NE(Box(PANEL_HV), nullptr);
  const int hv = Box(PANEL_HV)->value();
  const int lld = Box(PANEL_LLD)->value();
  EXPECT_TRUE(KeysOnDisk().isEmpty());  // a first start stores nothing

  Box(PANEL_HV)->setValue(1234);
  gui::PanelWindow* window = backend->Window(panelHandle);
  // Smaller and moved right and down, within the screen.
  const QRect moved(window->geometry().topLeft() + QPoint(30, 20), window->size() - QSize(60, 40));
  window->setGeometry(moved);
  ASSERT_EQ(window->geometry(), moved);
  Stop();
  EXPECT_EQ(KeysOnDisk(), (QStringList{"PANEL/PANEL_HV", "windows/PANEL"}));

  Start();
  EXPECT_EQ(Box(PANEL_HV)->value(), 1234);
  EXPECT_EQ(Box(PANEL_LLD)->value(), lld);
  EXPECT_EQ(backend->Window(panelHandle)->geometry(), moved);

  ASSERT_TRUE(app::RestoreDefaults());
  EXPECT_EQ(Box(PANEL_HV)->value(), hv);
  EXPECT_TRUE(KeysOnDisk().isEmpty());
  Stop();  // the window was not moved since: its place stays forgotten
  EXPECT_TRUE(KeysOnDisk().isEmpty());
}

}  // namespace
