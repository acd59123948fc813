#pragma once
// The results viewer: pictures of a coordinate file (three projections and a
// 3-D path, coloured by time) or of an analysis results folder (velocity,
// occupancy and deviation maps of the four planes, the height histogram),
// or of a flow folder (`rpt flow`: r-z velocity, turbulent kinetic energy,
// time share, circulation times), drawn by the figure module that `rpt plot`
// uses. A coordinate file with an
// uncertainty companion ("<name>_Uncertainty.txt", as the likelihood writes
// it) gets 1-sigma error bars on the three projections, at no more than
// kMaxErrorBars samples spread evenly over the file (flagged samples have
// none); a companion that cannot be read or has another number of records
// is named in the status line and the figures are drawn without bars. Opens any file or folder,
// refreshes after a new run, saves the figure shown as PNG, SVG or PDF.
// It only reads: the text files stay as they are.

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "analysis/result_files.h"
#include "analysis/trajectory.h"
#include "figures/figures.h"
#include "reconstruction/accuracy.h"

class QComboBox;
class QCustomPlot;
class QLabel;
class QListWidget;
class QStackedWidget;
class Q3DScatter;

namespace gui {

class FittingText;

// The time scale beside the 3-D path: the colours of the path from the first
// record's time to the last.
class TimeScale : public QWidget {
  Q_OBJECT

 public:
  explicit TimeScale(QWidget* parent = nullptr);
  void SetTimes(double first, double last);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double first_ = 0, last_ = 1;
};

class ResultsViewer : public QMainWindow {
  Q_OBJECT

 public:
  explicit ResultsViewer(QWidget* parent = nullptr);
  ~ResultsViewer() override;

  // A coordinate file, a results folder or a flow folder. False (with the reason shown in
  // the window) when it cannot be read; what was shown before stays.
  bool Open(const std::string& path);
  void Refresh();
  // Saves the figure on show; the format follows the extension.
  void SavePicture(const std::string& path);

  // For tests.
  QStringList FigureNames() const;
  void ShowFigure(int row);
  QCustomPlot* plot() const { return plot_; }
  QString StatusText() const;
  static constexpr std::size_t kMaxErrorBars = 1500;
  // Samples with error bars on the figure shown (0 without a companion).
  int ErrorBarCount() const { return error_bars_; }

 protected:
  // Maps keep a metre as long across as up whatever the window's shape.
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Rebuild();
  void ChooseFile();
  void ChooseFolder();
  void ChooseSave();
  void ShowPath3D();
  void AddErrorBars(const std::string& figure);

  std::string path_;
  std::shared_ptr<const rpt::analysis::ResultSet> results_;
  std::shared_ptr<const rpt::analysis::Trajectory> trajectory_;
  std::shared_ptr<const rpt::flow::FlowFolder> flow_;
  std::shared_ptr<const std::vector<rpt::reconstruction::SigmaPoint>> sigma_;
  QString sigma_note_;  // what the status line says about the companion
  int error_bars_ = 0;
  std::vector<rpt::figures::Figure> figures_;
  QListWidget* list_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QCustomPlot* plot_ = nullptr;
  QWidget* path3d_ = nullptr;  // 3-D view or a placeholder label
  Q3DScatter* scatter_ = nullptr;
  TimeScale* time_scale_ = nullptr;
  QComboBox* colouring_ = nullptr;
  FittingText* status_ = nullptr;
};

}  // namespace gui
