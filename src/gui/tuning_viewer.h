#pragma once
// The window a finished tuning opens: the parity picture (measured against
// the tuned model's counts, per detector and known position; figures/parity.h)
// beside the tuning report, the run's summary under them, a button that
// saves the picture as PNG, SVG or PDF and one that loads the tuned setup
// into the calibration panel's tables. Fits the screen at any scale; Esc and
// Ctrl+W close it, Ctrl+Q quits.

#include <QDialog>
#include <functional>

#include "app/tuning_view.h"

class QCustomPlot;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace gui {

class TuningViewer : public QDialog {
  Q_OBJECT

 public:
  explicit TuningViewer(QWidget* owner = nullptr);

  void Show(const app::TuningView& view);
  // Saves the picture as shown; the format follows the extension. Throws
  // rpt::Error naming the path.
  void SavePicture(const std::string& path);

  QCustomPlot* plot() const { return plot_; }
  QPlainTextEdit* report() const { return report_; }
  QString StatusText() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Replot();
  void ShareWidth();
  void ChooseSave();

  QSplitter* split_;
  QCustomPlot* plot_;
  QPlainTextEdit* report_;
  QLabel* status_;
  QPushButton* load_;
  std::function<bool()> load_into_tables_;
  QString setup_path_;
};

// Makes every finished tuning of the station open the viewer (one window,
// shown again for the next tuning) over the calibration panel.
void InstallTuningViewer();

}  // namespace gui
