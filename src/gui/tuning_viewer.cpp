/*
 * Shows the outcome of a finished tuning as a parity plot beside its report. The callback set by
 * InstallTuningViewer keeps at most one window and passes each result to Show, which fills the
 * widgets, divides the width and draws. Both the division and the equal plot scales depend on real
 * widget sizes, so they are worked out again through zero-delay timers once the window has been
 * shown, and the scales also after each resize.
 */
#include "gui/tuning_viewer.h"

#include <qcustomplot.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/run_state.h"
#include "figures/figures.h"
#include "figures/parity.h"
#include "gui/panel_window.h"
#include "gui/qt_backend.h"
#include "gui/window_util.h"
#include "platform/userint.h"

namespace gui {

TuningViewer::TuningViewer(QWidget* owner) : QDialog(nullptr) {
  setWindowTitle("Tuning");
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  auto* split = new QSplitter(Qt::Horizontal, this);
  plot_ = new QCustomPlot;
  plot_->setMinimumSize(280, 240);
  report_ = new QPlainTextEdit;
  report_->setObjectName(QStringLiteral("tuningReport"));
  report_->setReadOnly(true);
  report_->setLineWrapMode(QPlainTextEdit::NoWrap);
  report_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  report_->setMinimumWidth(200);
  split->addWidget(plot_);
  split->addWidget(report_);
  // Extra width goes to the plot when the window grows; the report keeps its own.
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 0);
  split_ = split;
  layout->addWidget(split, 1);
  // The summary wraps: it never widens the window.
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(status_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* save =
      buttons->addButton(QStringLiteral("Save picture..."), QDialogButtonBox::ActionRole);
  save->setToolTip("Save the parity picture as shown, as PNG, SVG or PDF");
  connect(save, &QPushButton::clicked, this, &TuningViewer::ChooseSave);
  load_ = buttons->addButton(QStringLiteral("Load into the tables"), QDialogButtonBox::ActionRole);
  load_->setObjectName(QStringLiteral("loadTuned"));
  load_->setToolTip(
      "Load the tuned setup into the calibration panel's detector tables, gains kept beside "
      "them, as \"Load setup...\" does");
  connect(load_, &QPushButton::clicked, this, [this] {
    // The button is disabled only when the load reports success, so after a false return it can be
    // pressed again. The next call of Show sets it afresh.
    if (load_into_tables_ && load_into_tables_()) {
      load_->setEnabled(false);
      status_->setText(status_->text() + "; loaded into the tables");
    }
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  layout->addWidget(buttons);
  resize(FitToScreen(this, QSize(1180, 680)));
  // Esc closes a dialog already.
  AddWindowKeys(this, false, [] { QuitStation(); });
  if (owner != nullptr) KeepAbove(this, owner);
}

void TuningViewer::Show(const app::TuningView& view) {
  setup_path_ = QString::fromStdString(view.setup_path);
  setWindowTitle("Tuning: " + QFileInfo(setup_path_).fileName());
  report_->setPlainText(QString::fromStdString(view.report));
  status_->setText(QString::fromStdString(view.summary));
  load_into_tables_ = view.load_into_tables;
  // An empty function means this result cannot be loaded, and the button stays grey.
  load_->setEnabled(static_cast<bool>(load_into_tables_));
  rpt::figures::DrawParity(*plot_, rpt::figures::ParityCounts{view.measured, view.model});
  ShareWidth();
  Replot();
}

void TuningViewer::ShareWidth() {
  // The report's table lines whole where the window allows, the picture at
  // least half of it.
  const int total = split_->width() - split_->handleWidth();
  // Before the first layout there may be no width to divide; showEvent calls this again later.
  if (total <= 0) return;
  // Room for 62 characters of the fixed font, the scroll bar, both frame edges and 12 spare
  // pixels. If that comes to 520 pixels, a total of 1150 gives the report 520 and the plot 630,
  // while a total of 900 caps the report at 450.
  const int wanted = report_->fontMetrics().horizontalAdvance(QString(62, QLatin1Char('0'))) +
                     report_->verticalScrollBar()->sizeHint().width() + 2 * report_->frameWidth() +
                     12;
  const int report = std::min(wanted, total / 2);
  split_->setSizes({total - report, report});
}

// Two passes are needed: the scales are matched on the plot area that the first pass has laid out,
// and the second pass draws the result.
void TuningViewer::Replot() {
  plot_->replot();  // lays the plot out at its size
  rpt::figures::EqualParityScales(*plot_);
  plot_->replot();
}

void TuningViewer::SavePicture(const std::string& path) {
  // The format is the lower-case extension, so "run.PNG" gives "png". Errors pass through to the
  // caller; for the button that is AskAndSavePicture, which turns them into status text.
  const std::string format =
      QFileInfo(QString::fromStdString(path)).suffix().toLower().toStdString();
  // At the size shown, where the two scales are equal.
  rpt::figures::SavePicture(*plot_, path, format, plot_->size());
}

void TuningViewer::ChooseSave() {
  // Proposes a name in the setup file's own folder with only the last extension replaced:
  // "a.b.txt" becomes "a.b_parity.png".
  const QString suggested =
      QFileInfo(setup_path_)
          .absoluteDir()
          .filePath(QFileInfo(setup_path_).completeBaseName() + "_parity.png");
  AskAndSavePicture(
      this, suggested, [this](const std::string& path) { SavePicture(path); },
      [this](const QString& text) { status_->setText(text); });
}

QString TuningViewer::StatusText() const { return status_->text(); }

void TuningViewer::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // After the layout has given the plot its new size.
  QTimer::singleShot(0, this, [this] { Replot(); });
}

void TuningViewer::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Deferred until the pending layout is done, since the splitter's width is not final during the
  // event. This runs at every show, so a splitter moved by hand goes back to the computed
  // division.
  QTimer::singleShot(0, this, [this] {
    ShareWidth();
    Replot();
  });
}

void InstallTuningViewer() {
  app::SetTuningViewer([](const app::TuningView& view) {
    // The window deletes itself on close, which sets this pointer to null, and the next tuning
    // then builds a new one. A plain pointer would be left dangling.
    static QPointer<TuningViewer> viewer;
    if (viewer == nullptr) {
      auto* backend = dynamic_cast<QtBackend*>(&platform::GetBackend());
      // With a backend of another type there is no owner, and the viewer opens as an independent
      // window.
      QWidget* owner = backend != nullptr ? backend->Window(mcPanelHandle) : nullptr;
      viewer = new TuningViewer(owner);
    }
    viewer->Show(view);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    // Once framed, the whole window (title bar included) must be on the screen.
    QTimer::singleShot(250, viewer.data(), [] {
      if (viewer != nullptr) KeepOnScreen(viewer);
    });
  });
}

}  // namespace gui
