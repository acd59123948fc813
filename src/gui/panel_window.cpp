#include "gui/panel_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gui/window_util.h"
#include "platform/userint.h"

namespace gui {

using platform::Control;
using platform::ControlKind;
using platform::Panel;

namespace {

// Where a group's controls go next.
struct GroupLayout {
  QGroupBox* box = nullptr;
  QGridLayout* grid = nullptr;
  int columns = 2;
  int line = 0;
  int slot = 0;
  bool grows = false;  // holds a graph, which takes spare height
};

int TimerMilliseconds(double seconds) {
  return std::max(1, static_cast<int>(std::lround(seconds * 1000.0)));
}

}  // namespace

PanelWindow::PanelWindow(int panel) : QWidget(nullptr), panel_(panel) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  Build();
  SyncPanel();
  // Ctrl+Q quits from the main panel, Esc closes a secondary one: both go
  // the way of the window's close box (the panel's own button).
  const Panel* p = platform::FindPanel(panel_);
  const bool secondary = p != nullptr && p->parent != 0;
  auto* key = new QShortcut(secondary ? QKeySequence(Qt::Key_Escape) : QKeySequence::Quit, this);
  connect(key, &QShortcut::activated, this, [this] { close(); });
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

  // The groups sit in a scrolling area: on a screen smaller than the panel
  // the window shrinks to the screen and every control stays reachable by
  // scrolling; on a larger one the graphs take the room that is left. The
  // bottom row of groups (the panel's command row: open, close, quit) stays
  // below the scrolling area, always in reach.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("panelScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll, 1);
  auto* content = new QWidget;
  auto* root = new QVBoxLayout(content);
  root->setContentsMargins(6, 6, 6, 4);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  root->addLayout(grid);
  int bottom_row = 0;
  for (const auto& pg : p->groups) bottom_row = std::max(bottom_row, pg.row);
  auto* pinned = new QGridLayout;
  pinned->setContentsMargins(8, 2, 8, 6);
  pinned->setHorizontalSpacing(8);
  outer->addLayout(pinned);

  std::map<std::string, GroupLayout> groups;
  int last_row = -1, last_column = 0;
  auto start_group = [](QGroupBox* box, int columns) {
    GroupLayout g;
    g.box = box;
    g.grid = new QGridLayout(box);
    g.grid->setHorizontalSpacing(6);
    g.grid->setVerticalSpacing(4);
    g.columns = std::max(1, columns);
    return g;
  };
  for (const auto& pg : p->groups) {
    auto* box = new QGroupBox(QString::fromStdString(pg.name), this);
    if (bottom_row > 0 && pg.row == bottom_row) {
      pinned->addWidget(box, 0, pg.column, 1, pg.column_span);
    } else {
      grid->addWidget(box, pg.row, pg.column, pg.row_span, pg.column_span);
    }
    groups[pg.name] = start_group(box, pg.columns);
    last_row = std::max(last_row, pg.row + pg.row_span - 1);
    last_column = std::max(last_column, pg.column + pg.column_span - 1);
  }

  for (int id : p->order) {
    const Control& c = p->controls.at(id);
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
      grid->addWidget(box, last_row + 1, 0, 1, last_column + 1);
      it = groups.emplace(c.group, start_group(box, 4)).first;
    }
    GroupLayout& g = it->second;
    const int span = 3 * g.columns;
    if (view->wide()) {
      if (g.slot != 0) ++g.line, g.slot = 0;
      g.grid->addWidget(view->widget(), g.line, 0, 1, span);
      // Graphs take the spare height; tables stop at their last row.
      if (c.kind == ControlKind::kActiveX) {
        g.grid->setRowStretch(g.line, 1);
        g.grows = true;
      }
      ++g.line;
    } else {
      const int col = 3 * g.slot;
      if (view->label() == nullptr && view->unit() == nullptr) {
        // Buttons and notes carry their own text: they take the whole slot.
        g.grid->addWidget(view->widget(), g.line, col, 1, 3);
      } else {
        if (view->label() != nullptr) g.grid->addWidget(view->label(), g.line, col);
        // A field without a unit may use the unit's room too, so one wide
        // text field does not widen the column of its neighbours' fields.
        const bool unit = view->unit() != nullptr;
        g.grid->addWidget(view->widget(), g.line, col + 1, 1, unit ? 1 : 2,
                          Qt::AlignLeft | Qt::AlignVCenter);
        if (unit) g.grid->addWidget(view->unit(), g.line, col + 2);
      }
      if (++g.slot == g.columns) ++g.line, g.slot = 0;
    }
    views_[id] = std::move(view);
  }

  for (auto& [name, g] : groups) {
    if (g.slot != 0) ++g.line;
    // Keep the controls of a short group at its top.
    if (!g.grows) g.grid->setRowStretch(g.line, 1);
    // Spare width goes after each unit: a slot's label, field and unit stay together.
    for (int s = 0; s < g.columns; ++s) g.grid->setColumnStretch(3 * s + 2, 1);
  }
  // Rows that hold a graph take the window's spare height.
  for (const auto& pg : p->groups) {
    if (groups[pg.name].grows) grid->setRowStretch(pg.row, 1);
  }
  // Without a graph to take spare height, the window is no taller than its
  // controls need: stretched empty boxes look unfinished.
  bool any_grows = false;
  for (const auto& [name, g] : groups) any_grows = any_grows || g.grows;
  scroll->setWidget(content);
  QSize wanted(p->width, p->height);
  if (!any_grows) {
    wanted.setHeight(
        std::min(p->height, content->sizeHint().height() + pinned->sizeHint().height()));
  }
  resize(FitToScreen(this, wanted));
  for (auto& [id, timer] : timers_) SyncTimer(id);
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
