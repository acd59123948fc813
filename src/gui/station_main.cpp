// The station: the panel run-time on Qt, the default components (simulated
// detector network, 3-D graphs), then the program's own start-up.

#include <QApplication>
#include <QStyleFactory>

#include "app/station.h"
#include "gui/qt_backend.h"
#include "platform/userint.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("RPT Station"));
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(fusion);

  gui::QtBackend backend;
  platform::SetBackend(&backend);
  platform::SetResourceDirectory(QCoreApplication::applicationDirPath().toStdString());
  app::InstallDefaultComponents();
  const int code = app::RunStation();
  platform::SetBackend(nullptr);
  return code;
}
