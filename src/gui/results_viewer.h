#pragma once
// The results viewer: pictures of a coordinate file (three projections and a
// 3-D path, coloured by time) or of an analysis results folder (velocity,
// occupancy and deviation maps of the four planes, the height histogram),
// drawn by the figure module that `rpt plot` uses. Opens any file or folder,
// refreshes after a new run, saves the figure shown as PNG, SVG or PDF.
// It only reads: the text files stay as they are.

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "analysis/result_files.h"
#include "analysis/trajectory.h"
#include "figures/figures.h"

class QComboBox;
class QCustomPlot;
class QLabel;
class QListWidget;
class QStackedWidget;
class Q3DScatter;

namespace gui {

class ResultsViewer : public QMainWindow {
  Q_OBJECT

 public:
  explicit ResultsViewer(QWidget* parent = nullptr);
  ~ResultsViewer() override;

  // A coordinate file or a results folder. False (with the reason shown in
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

  std::string path_;
  std::shared_ptr<const rpt::analysis::ResultSet> results_;
  std::shared_ptr<const rpt::analysis::Trajectory> trajectory_;
  std::vector<rpt::figures::Figure> figures_;
  QListWidget* list_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QCustomPlot* plot_ = nullptr;
  QWidget* path3d_ = nullptr;  // 3-D view or a placeholder label
  Q3DScatter* scatter_ = nullptr;
  QComboBox* colouring_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace gui
