#include "gui/panel_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "gui/fitting_text.h"
#include "gui/window_util.h"
#include "platform/userint.h"

namespace gui {

using platform::Control;
using platform::ControlKind;
using platform::Panel;

// Where a group's controls go next.
struct GroupLayout {
  QGroupBox* box = nullptr;
  QGridLayout* grid = nullptr;
  int columns = 2;
  int line = 0;
  int slot = 0;
  bool grows = false;  // holds a graph, which takes spare height
};

namespace {

int TimerMilliseconds(double seconds) {
  return std::max(1, static_cast<int>(std::lround(seconds * 1000.0)));
}

GroupLayout StartGroup(QGroupBox* box, int columns) {
  GroupLayout g;
  g.box = box;
  g.grid = new QGridLayout(box);
  g.grid->setHorizontalSpacing(6);
  g.grid->setVerticalSpacing(4);
  g.columns = std::max(1, columns);
  return g;
}

// Puts a control's label, widget and unit on the next slot of its group.
// last: no control of the group follows, so a program-written text may take
// the rest of the line.
void PlaceView(GroupLayout& g, ControlView& view, bool graph, bool last) {
  const int span = 3 * g.columns;
  if (view.wide()) {
    if (g.slot != 0) ++g.line, g.slot = 0;
    g.grid->addWidget(view.widget(), g.line, 0, 1, span);
    // Graphs take the spare height; tables stop at their last row.
    if (graph) {
      g.grid->setRowStretch(g.line, 1);
      g.grows = true;
    }
    ++g.line;
    return;
  }
  const int col = 3 * g.slot;
  if (view.label() == nullptr && view.unit() == nullptr) {
    // Buttons and notes carry their own text: they take the whole slot.
    g.grid->addWidget(view.widget(), g.line, col, 1, 3);
  } else {
    if (view.label() != nullptr) g.grid->addWidget(view.label(), g.line, col);
    // A field without a unit may use the unit's room too, so one wide
    // text field does not widen the column of its neighbours' fields.
    const bool unit = view.unit() != nullptr;
    // The group's last text (a summary naming files) has the whole rest of
    // the line to show its text in before it wraps.
    const bool rest = last && !unit && qobject_cast<FittingText*>(view.widget()) != nullptr;
    g.grid->addWidget(view.widget(), g.line, col + 1, 1,
                      rest   ? span - col - 1
                      : unit ? 1
                             : 2,
                      Qt::AlignLeft | Qt::AlignVCenter);
    if (unit) g.grid->addWidget(view.unit(), g.line, col + 2);
  }
  if (++g.slot == g.columns) ++g.line, g.slot = 0;
}

// Closes every visible panel window, the secondary ones first, so that the
// main panel's close path (its quit button) is not refused as dimmed.
void CloseAllPanels() {
  std::vector<QPointer<PanelWindow>> secondary, main;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<PanelWindow*>(w);
    if (window == nullptr || !window->isVisible()) continue;
    const Panel* p = platform::FindPanel(window->panel());
    (p != nullptr && p->parent != 0 ? secondary : main).push_back(window);
  }
  for (auto& w : secondary)
    if (w != nullptr) w->close();
  for (auto& w : main)
    if (w != nullptr) w->close();
}

}  // namespace

void QuitStation() { CloseAllPanels(); }

PanelWindow::PanelWindow(int panel) : QWidget(nullptr), panel_(panel) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  Build();
  SyncPanel();
  // Ctrl+W closes the window as its close box does (on the main panel that
  // is quitting, asked about during a run); Esc closes a secondary panel
  // only, so that one stray key does not end the station; Ctrl+Q quits from
  // every panel.
  const Panel* p = platform::FindPanel(panel_);
  const bool secondary = p != nullptr && p->parent != 0;
  AddWindowKeys(this, secondary, [] { QuitStation(); });
}

PanelWindow::~PanelWindow() {
  for (auto& [id, timer] : timers_) timer->stop();
  // Views go first: they unhook from the model while their widgets still exist.
  views_.clear();
}

void PanelWindow::Build() {
  const Panel* p = platform::FindPanel(panel_);
  if (p == nullptr) return;
  setObjectName(QString::fromStdString(p->constant));
  // The description's arrangement when the screen has room for it; on a
  // narrower one (a laptop, a scaled screen) the groups are reflowed until
  // no sideways scrolling is needed: first fewer controls to a line, then
  // the groups one under another, then one control to a line. Height is
  // what the scrolling area is for.
  const int room = FitToScreen(this, QSize(p->width, p->height)).width();
  const Arrangement tries[] = {{false, 1}, {false, 2}, {true, 1}, {true, 2}, {true, 99}};
  for (const Arrangement& a : tries) {
    const int needed = BuildWith(*p, a, room);
    if (needed <= room || &a == &tries[std::size(tries) - 1]) break;
    TearDown();
  }
  for (auto& [id, timer] : timers_) SyncTimer(id);
}

void PanelWindow::TearDown() {
  for (auto& [id, timer] : timers_) delete timer;
  timers_.clear();
  views_.clear();  // views unhook while their widgets still exist
  pinned_ = nullptr;
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  delete layout();
}

int PanelWindow::BuildWith(const Panel& p, const Arrangement& a, int room) {
  Frame frame = BuildFrame(p);
  std::map<std::string, GroupLayout> groups = PlaceGroups(p, frame, a);
  PlaceControls(p, frame, groups);
  if (a.stacked) PackStacked(frame, room);
  bool any_grows = false;
  for (auto& [name, g] : groups) {
    if (g.slot != 0) ++g.line;
    // Keep the controls of a short group at its top.
    if (!g.grows) g.grid->setRowStretch(g.line, 1);
    // Spare width goes after each unit: a slot's label, field and unit stay together.
    for (int s = 0; s < g.columns; ++s) g.grid->setColumnStretch(3 * s + 2, 1);
    any_grows = any_grows || g.grows;
  }
  // Rows that hold a graph take the window's spare height.
  for (const auto& [name, row] : frame.group_rows) {
    if (groups[name].grows) frame.grid->setRowStretch(row, 1);
  }
  frame.scroll->setWidget(frame.content);
  // Without a graph to take spare height, the window is no taller than its
  // controls need: stretched empty boxes look unfinished.
  QSize wanted(p.width, p.height);
  if (!any_grows) {
    wanted.setHeight(
        std::min(p.height, frame.content->sizeHint().height() + frame.pinned->sizeHint().height()));
  }
  resize(FitToScreen(this, wanted));
  pinned_ = frame.pinned;
  pinned_height_ = frame.pinned->sizeHint().height();
  // The width the window needs without a sideways scroll bar, the vertical
  // one shown.
  const int scrolling = frame.content->minimumSizeHint().width() +
                        frame.scroll->verticalScrollBar()->sizeHint().width() +
                        2 * frame.scroll->frameWidth();
  return std::max(scrolling, frame.pinned->minimumSize().width());
}

void PanelWindow::PackStacked(Frame& f, int room) {
  // Groups one under another, except that groups narrow enough share a line
  // (the detector settings beside the session): each line as full as the
  // room allows, each group widening with what it needs.
  const QMargins m = f.content->layout()->contentsMargins();
  const int spacing = f.grid->horizontalSpacing();
  const int usable = room - m.left() - m.right() -
                     f.scroll->verticalScrollBar()->sizeHint().width() - 2 * f.scroll->frameWidth();
  QHBoxLayout* line = nullptr;
  int used = 0, row = -1;
  for (const auto& [name, box] : f.stacked) {
    const int w = box->minimumSizeHint().width();
    if (line == nullptr || used + spacing + w > usable) {
      line = new QHBoxLayout;
      line->setSpacing(spacing);
      f.grid->addLayout(line, ++row, 0);
      used = w;
    } else {
      used += spacing + w;
    }
    line->addWidget(box, std::max(1, w / 10));
    f.group_rows.emplace_back(name, row);
  }
  f.last_row = row;
}

PanelWindow::Frame PanelWindow::BuildFrame(const Panel& p) {
  // The groups sit in a scrolling area: on a screen smaller than the panel
  // the window shrinks to the screen and every control stays reachable by
  // scrolling; on a larger one the graphs take the room that is left. The
  // bottom row of groups (the panel's command row: open, close, quit) stays
  // below the scrolling area, always in reach.
  Frame f;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  f.scroll = new QScrollArea(this);
  f.scroll->setObjectName(QStringLiteral("panelScroll"));
  f.scroll->setWidgetResizable(true);
  f.scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(f.scroll, 1);
  f.content = new QWidget;
  auto* root = new QVBoxLayout(f.content);
  root->setContentsMargins(6, 6, 6, 4);
  f.grid = new QGridLayout;
  f.grid->setHorizontalSpacing(6);
  f.grid->setVerticalSpacing(6);
  root->addLayout(f.grid);
  for (const auto& pg : p.groups) f.bottom_row = std::max(f.bottom_row, pg.row);
  f.pinned = new QGridLayout;
  f.pinned->setContentsMargins(8, 2, 8, 6);
  f.pinned->setHorizontalSpacing(8);
  outer->addLayout(f.pinned);
  return f;
}

std::map<std::string, GroupLayout> PanelWindow::PlaceGroups(const Panel& p, Frame& f,
                                                            const Arrangement& a) {
  std::map<std::string, GroupLayout> groups;
  // Stacked, the groups go one under another in reading order (by row, then
  // column), each as wide as the window.
  std::vector<const platform::PanelGroup*> order;
  for (const auto& pg : p.groups) order.push_back(&pg);
  std::stable_sort(order.begin(), order.end(), [](const auto* x, const auto* y) {
    return x->row != y->row ? x->row < y->row : x->column < y->column;
  });
  int pinned_row = 0;
  for (const platform::PanelGroup* pg : order) {
    auto* box = new QGroupBox(QString::fromStdString(pg->name), this);
    const int columns = std::max(1, (pg->columns + a.divide - 1) / a.divide);
    if (f.bottom_row > 0 && pg->row == f.bottom_row) {
      if (a.stacked) {
        f.pinned->addWidget(box, pinned_row++, 0);
      } else {
        f.pinned->addWidget(box, 0, pg->column, 1, pg->column_span);
      }
    } else if (a.stacked) {
      f.stacked.emplace_back(pg->name, box);  // lines are made once its controls are in
    } else {
      f.grid->addWidget(box, pg->row, pg->column, pg->row_span, pg->column_span);
      f.group_rows.emplace_back(pg->name, pg->row);
      f.last_row = std::max(f.last_row, pg->row + pg->row_span - 1);
      f.last_column = std::max(f.last_column, pg->column + pg->column_span - 1);
    }
    groups[pg->name] = StartGroup(box, columns);
  }
  f.divide = a.divide;
  f.stacking = a.stacked;
  return groups;
}

void PanelWindow::PlaceControls(const Panel& p, Frame& f,
                                std::map<std::string, GroupLayout>& groups) {
  for (int id : p.order) {
    const Control& c = p.controls.at(id);
    if (c.kind == ControlKind::kTimer) {
      auto* timer = new QTimer(this);
      timer->setTimerType(Qt::PreciseTimer);
      connect(timer, &QTimer::timeout, this, [this, id] { platform::TickTimer(panel_, id); });
      timers_[id] = timer;
      continue;
    }
    // Made on the window first; the group's layout adopts it below.
    std::unique_ptr<ControlView> view = MakeControlView(panel_, c, this);
    if (view == nullptr) continue;
    auto it = groups.find(c.group);
    if (it == groups.end()) {
      // Controls outside any group share one untitled box below the others.
      auto* box = new QGroupBox(this);
      box->setFlat(true);
      if (f.stacking) {
        f.stacked.emplace_back(c.group, box);
      } else {
        f.grid->addWidget(box, f.last_row + 1, 0, 1, f.last_column + 1);
      }
      it = groups.emplace(c.group, StartGroup(box, std::max(1, (4 + f.divide - 1) / f.divide)))
               .first;
    }
    bool last = true;
    for (auto next = std::find(p.order.begin(), p.order.end(), id) + 1; next != p.order.end();
         ++next) {
      const Control& n = p.controls.at(*next);
      if (n.group == c.group && n.kind != ControlKind::kTimer) last = false;
    }
    PlaceView(it->second, *view, c.kind == ControlKind::kActiveX, last);
    views_[id] = std::move(view);
  }
}

void PanelWindow::SyncPanel() {
  const Panel* p = platform::FindPanel(panel_);
  if (p == nullptr) return;
  setWindowTitle(QString::fromStdString(p->title));
  // A dimmed panel takes no input anywhere; its windows stay readable.
  setEnabled(!p->dimmed);
}

void PanelWindow::SyncControl(int control) {
  const Control* c = platform::FindControl(panel_, control);
  if (c == nullptr) return;
  if (c->kind == ControlKind::kTimer) {
    SyncTimer(control);
    return;
  }
  auto it = views_.find(control);
  if (it != views_.end()) it->second->Sync(*c);
}

void PanelWindow::SyncTimer(int control) {
  const Control* c = platform::FindControl(panel_, control);
  auto it = timers_.find(control);
  if (c == nullptr || it == timers_.end()) return;
  QTimer* timer = it->second;
  const int ms = TimerMilliseconds(c->interval);
  // setInterval restarts a running timer: only when the interval really changes.
  if (timer->interval() != ms) timer->setInterval(ms);
  if (c->enabled && !timer->isActive()) timer->start();
  if (!c->enabled && timer->isActive()) timer->stop();
}

QWidget* PanelWindow::ControlWidget(int control) const {
  ControlView* v = View(control);
  return v == nullptr ? nullptr : v->widget();
}

ControlView* PanelWindow::View(int control) const {
  auto it = views_.find(control);
  return it == views_.end() ? nullptr : it->second.get();
}

QTimer* PanelWindow::Timer(int control) const {
  auto it = timers_.find(control);
  return it == timers_.end() ? nullptr : it->second;
}

bool PanelWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A note of the command row that wraps onto another line (a long summary)
  // takes its room from the scrolling area: the window grows by as much
  // where the screen has room, so the groups above keep theirs.
  if (event->type() == QEvent::LayoutRequest && pinned_ != nullptr && isVisible() &&
      !isMaximized() && !isFullScreen()) {
    const int now = pinned_->sizeHint().height();
    if (now > pinned_height_) {
      const QSize grown = FitToScreen(this, QSize(width(), height() + now - pinned_height_));
      if (grown.height() > height()) {
        resize(grown);
        KeepOnScreen(this);
      }
    }
    pinned_height_ = now;
  }
  return handled;
}

void PanelWindow::closeEvent(QCloseEvent* event) {
  // The window's close box acts as the panel's own close button would: the
  // command button whose callback ends the program or closes the panel.
  event->ignore();
  const Panel* p = platform::FindPanel(panel_);
  if (p == nullptr) return;
  const std::string wanted = "End_Program";
  for (int id : p->order) {
    const Control& c = p->controls.at(id);
    const std::string& name = c.callback_name;
    if (c.kind == ControlKind::kCommandButton && name.size() >= wanted.size() &&
        name.compare(name.size() - wanted.size(), wanted.size(), wanted) == 0) {
      // Refused while the panel is dimmed (a secondary panel is open).
      platform::OperateControl(panel_, id);
      return;
    }
  }
  if (p->parent == 0) {
    QuitUserInterface(0);
  } else {
    HidePanel(panel_);
  }
}

}  // namespace gui
