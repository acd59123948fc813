#pragma once
// The one QApplication a Qt test program needs, made on first use and kept
// for the whole program (Qt allows one per process). Without a display the
// tests draw off-screen.

#include <unistd.h>

#include <QApplication>
#include <QtGlobal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace rpt_test {

// Without a runtime folder in the environment (a container, a build
// machine) Qt makes one of its own in the temporary folder and leaves it
// there; the test program gets one that goes when the program ends.
inline void EnsureRuntimeFolder() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  static const struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("rpt-qt-runtime-" + std::to_string(::getpid()));
    Folder() {
      std::filesystem::create_directories(path);
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);  // as Qt wants it
      setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } folder;
}

inline void EnsureQApplication() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (QApplication::instance() != nullptr) return;
  EnsureRuntimeFolder();
  static int argc = 1;
  static char name[] = "rpt_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace rpt_test
