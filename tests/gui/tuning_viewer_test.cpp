// The tuning window: the report and the parity picture shown, the load
// offered once and taken only when it succeeds, the picture saved as shown,
// Esc closing it.

#include "gui/tuning_viewer.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "../support/qt_application.h"
#include "../support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

app::TuningView View(std::function<bool()> load) {
  app::TuningView v;
  v.setup_path = "tuned.csv";
  v.summary = "Tune: \"tuned.csv\" written";
  v.report = "gain 5   1 -> 0.85 +- 0.01\n";
  v.measured.assign(3, {});
  v.model.assign(3, {});
  for (int k = 0; k < 3; ++k)
    for (int d = 0; d < 12; ++d) v.measured[k][d] = v.model[k][d] = 100.0 * (k + 1) + d;
  v.load_into_tables = std::move(load);
  return v;
}

TEST(TuningViewer, ShowsOffersTheLoadSavesAndCloses) {
  rpt_test::EnsureQApplication();
  for (bool loads : {false, true}) {
    SCOPED_TRACE(loads);
    int calls = 0;
    QPointer<gui::TuningViewer> viewer = new gui::TuningViewer;
    viewer->Show(View([&] {
      ++calls;
      return loads;
    }));
    viewer->show();
    QTest::qWait(50);
    EXPECT_EQ(viewer->report()->toPlainText().toStdString(), "gain 5   1 -> 0.85 +- 0.01\n");
    EXPECT_EQ(viewer->plot()->graphCount(), 13);
    auto* load = viewer->findChild<QPushButton*>("loadTuned");
    ASSERT_NE(load, nullptr);
    ASSERT_TRUE(load->isEnabled());
    load->click();
    EXPECT_EQ(calls, 1);
    // Taken once when it worked; offered again when it did not.
    EXPECT_EQ(load->isEnabled(), !loads);
    EXPECT_EQ(viewer->StatusText().endsWith("; loaded into the tables"), loads);

    const rpt_test::ScratchDir scratch("parity");
    const fs::path picture = scratch / "parity.png";
    viewer->SavePicture(picture.string());
    EXPECT_GT(fs::file_size(picture), 1000u);

    QTest::keyClick(viewer, Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_TRUE(viewer.isNull() || !viewer->isVisible());
  }
}

}  // namespace
