#pragma once
// The one QApplication a Qt test program needs, made on first use and kept
// for the whole program (Qt allows one per process). Without a display the
// tests draw off-screen.

#include <QApplication>
#include <QtGlobal>

namespace rpt_test {

inline void EnsureQApplication() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "rpt_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace rpt_test
