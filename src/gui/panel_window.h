#pragma once
// One panel of the model as a top-level window: a group box per panel group,
// placed on a grid by the group's row and column, the group's controls laid
// out `columns` to a line, and a QTimer per timer control.

#include <QWidget>
#include <map>
#include <memory>
#include <string>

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

 private:
  // The scrolling area of the groups and the pinned command row below it.
  struct Frame {
    QScrollArea* scroll = nullptr;
    QWidget* content = nullptr;
    QGridLayout* grid = nullptr;    // the groups inside the scrolling area
    QGridLayout* pinned = nullptr;  // the bottom row of groups
    int bottom_row = 0, last_row = -1, last_column = 0;
  };
  void Build();
  Frame BuildFrame(const platform::Panel& p);
  std::map<std::string, GroupLayout> PlaceGroups(const platform::Panel& p, Frame& f);
  void PlaceControls(const platform::Panel& p, Frame& f,
                     std::map<std::string, GroupLayout>& groups);

  int panel_;
  std::map<int, std::unique_ptr<ControlView>> views_;
  std::map<int, QTimer*> timers_;
};

}  // namespace gui
