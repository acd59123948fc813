// The station's file popup on the offscreen platform: beside each coordinate
// file it names the method that made it (from the file's provenance sidecar),
// so the dated names of a map, a CARPT and a likelihood run can be told
// apart; a file without a sidecar keeps its type; the chosen file is
// returned as before.

#include "gui/file_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMetaObject>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "../support/qt_application.h"
#include "../support/scratch_dir.h"
#include "gui/qt_backend.h"
#include "platform/backend.h"
#include "util/provenance.h"

namespace {

namespace fs = std::filesystem;

TEST(FileDialog, ShowsTheMethodBesideEachCoordinateFileAndReturnsTheChoice) {
  rpt_test::EnsureQApplication();
  const rpt_test::ScratchDir scratch("file-dialog");
  const fs::path& folder = scratch.path();
  // Three runs of one count file in the same minute, and a file of no run.
  struct Run {
    const char* name;
    const char* method;  // empty: no sidecar
  } runs[] = {{"2026-12-15_20-01-02.txt", "map"},
              {"2026-12-15_20-01-40.txt", "carpt"},
              {"2026-12-15_20-01-55.txt", "likelihood"},
              {"notes.txt", ""}};
  std::ofstream(folder / "Counts.txt") << "counts\n";
  for (const Run& r : runs) {
    std::ofstream(folder / r.name) << "positions\n";
    if (*r.method == '\0') continue;
    rpt::Provenance p;
    p.kind = "reconstruction";
    p.method = r.method;
    p.inputs = {(folder / "Counts.txt").string()};
    rpt::WriteProvenanceFile((folder / r.name).string(), p);
  }

  std::map<std::string, std::string> shown;  // name -> its type column
  std::string note;
  const std::string chosen = (folder / runs[1].name).string();
  // Reads the open dialog once it is listed, chooses and accepts; a dialog
  // that is not as expected is cancelled so that the test ends.
  QTimer::singleShot(100, [&] {
    QFileDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<QFileDialog*>(w); d != nullptr && d->isVisible()) dialog = d;
    }
    ASSERT_NE(dialog, nullptr);
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (tree == nullptr) QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    ASSERT_NE(tree, nullptr);
    QAbstractItemModel* model = tree->model();
    const QModelIndex root = tree->rootIndex();
    // The folder is listed in the background: every file and sidecar.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(root) == 8; }, 10000));
    EXPECT_EQ(model->headerData(gui::ProvenanceColumnModel::kTypeColumn, Qt::Horizontal)
                  .toString()
                  .toStdString(),
              "Type or how it was made");
    for (int row = 0; row < model->rowCount(root); ++row) {
      shown[model->index(row, 0, root).data().toString().toStdString()] =
          model->index(row, gui::ProvenanceColumnModel::kTypeColumn, root)
              .data()
              .toString()
              .toStdString();
    }
    // Chosen as the operator does: a click on its row.
    for (int row = 0; row < model->rowCount(root); ++row) {
      const QModelIndex name = model->index(row, 0, root);
      if (name.data().toString().toStdString() == runs[1].name) {
        tree->setCurrentIndex(name);
        tree->selectionModel()->select(
            name, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      }
    }
    QApplication::processEvents();
    if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("provenanceNote")))
      note = label->text().toStdString();
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    // Should the choice not be taken, the dialog is cancelled (the test fails).
    QTimer::singleShot(5000, dialog, [dialog] { QMetaObject::invokeMethod(dialog, "reject"); });
  });
  gui::QtBackend backend;
  platform::FileSelectRequest request;
  request.default_directory = folder.string();
  request.type_list = "*.*";
  request.title = "Select File";
  request.button_label = 2;
  const auto got = backend.SelectFile(request);
  EXPECT_EQ(got, chosen);

  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(shown.count(r.name), 1u);
    const std::string& type = shown[r.name];
    if (*r.method == '\0') {
      EXPECT_EQ(type.find("ended"), std::string::npos) << type;  // Qt's own type
      continue;
    }
    // The method and when the run ended, "2026-12-15 20:01:09".
    EXPECT_EQ(type.rfind(std::string(r.method) + ", ended 20", 0), 0u) << type;
    const std::string ended = type.substr(type.find("ended ") + 6);
    EXPECT_EQ(ended.size(), 19u) << type;
    EXPECT_EQ(ended[10], ' ') << type;
  }
  // The note names the whole of it: method, time and the files it came from.
  EXPECT_EQ(note.rfind("Made by: carpt, ended 20", 0), 0u) << note;
  EXPECT_NE(note.find(", from Counts.txt"), std::string::npos) << note;
  // A sidecar is listed as the file it is.
  EXPECT_EQ(shown["2026-12-15_20-01-02.provenance.json"].find("ended"), std::string::npos);
}

}  // namespace
