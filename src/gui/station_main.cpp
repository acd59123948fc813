// The station: the panel run-time on Qt, the default components (simulated
// detector network, 3-D graphs), then the program's own start-up.

#include <QApplication>
#include <QStyleFactory>
#include <clocale>
#include <cstdio>

#include "app/station.h"
#include "gui/qt_backend.h"
#include "gui/settings_file.h"
#include "gui/tuning_viewer.h"
#include "platform/userint.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Qt adopts the user's locale, which would put decimal commas into every
  // file the program writes with printf-style formats: the files are always
  // written with the decimal point.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("RPT Station"));
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(fusion);

  gui::QtBackend backend;
  platform::SetBackend(&backend);
  platform::SetResourceDirectory(QCoreApplication::applicationDirPath().toStdString());
  app::InstallDefaultComponents();
  gui::InstallTuningViewer();
  // What the operator typed in earlier runs; a first start has no file and
  // shows the panel description's values.
  gui::SettingsFile settings(gui::SettingsFile::DefaultPath());
  if (!settings.ok()) {
    std::fprintf(stderr,
                 "rpt-station: settings file \"%s\" cannot be read; starting from defaults\n",
                 settings.path().toLocal8Bit().constData());
  }
  backend.RememberWindowPlaces(&settings);
  const int code = app::RunStation(&settings);
  backend.RememberWindowPlaces(nullptr);
  platform::SetBackend(nullptr);
  return code;
}
