#pragma once
// One panel of the model as a top-level window: a group box per panel group,
// placed on a grid by the group's row and column, the group's controls laid
// out `columns` to a line, and a QTimer per timer control.

#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/control_view.h"

class QGridLayout;
class QScrollArea;
class QTimer;

namespace gui {

struct GroupLayout;

// Closes every panel window, secondary ones first: the station ends the way
// its quit button ends it (asking first during a run). Ctrl+Q on every panel
// and viewer.
void QuitStation();

class PanelWindow : public QWidget {
  Q_OBJECT

 public:
  explicit PanelWindow(int panel);
  ~PanelWindow() override;

  int panel() const { return panel_; }

  // Follow the model: the panel's title, dimmed state and display; one
  // control's value and attributes; one timer's interval and enabled state.
  void SyncPanel();
  void SyncControl(int control);
  void SyncTimer(int control);

  // For tests and the backend: the widget of a control (null if none), its view.
  QWidget* ControlWidget(int control) const;
  ControlView* View(int control) const;
  QTimer* Timer(int control) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The scrolling area of the groups and the pinned command row below it.
  struct Frame {
    QScrollArea* scroll = nullptr;
    QWidget* content = nullptr;
    QGridLayout* grid = nullptr;    // the groups inside the scrolling area
    QGridLayout* pinned = nullptr;  // the bottom row of groups
    int bottom_row = 0, last_row = -1, last_column = 0;
    bool stacking = false;                                  // the groups are packed into lines
    int divide = 1;                                         // of each group's controls a line
    std::vector<std::pair<std::string, int>> group_rows;    // scrolled groups and their rows
    std::vector<std::pair<std::string, QWidget*>> stacked;  // groups to pack into lines
  };
  // How the groups are placed: as described or one under another, and by
  // how much each group's controls a line are divided.
  struct Arrangement {
    bool stacked = false;
    int divide = 1;
  };
  void Build();
  // Builds the window's content so arranged; returns the width it needs.
  int BuildWith(const platform::Panel& p, const Arrangement& a, int room);
  // Puts the stacked groups into lines within `room`.
  void PackStacked(Frame& f, int room);
  void TearDown();
  Frame BuildFrame(const platform::Panel& p);
  std::map<std::string, GroupLayout> PlaceGroups(const platform::Panel& p, Frame& f,
                                                 const Arrangement& a);
  void PlaceControls(const platform::Panel& p, Frame& f,
                     std::map<std::string, GroupLayout>& groups);

  int panel_;
  QGridLayout* pinned_ = nullptr;  // the command row, whose notes may wrap
  int pinned_height_ = 0;
  std::map<int, std::unique_ptr<ControlView>> views_;
  std::map<int, QTimer*> timers_;
};

}  // namespace gui
