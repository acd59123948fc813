#pragma once
// One control of the panel model shown as widgets: an optional label, the
// control's widget and an optional unit. A view only mirrors the model
// (Sync) and hands operator input to the run-time (platform::OperateControl,
// platform::OperateTableCell); it never writes a model value itself.

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/panel_model.h"

namespace gui {

class ControlView {
 public:
  ControlView(int panel, const platform::Control& control);
  virtual ~ControlView() = default;
  ControlView(const ControlView&) = delete;
  ControlView& operator=(const ControlView&) = delete;

  int panel() const { return panel_; }
  int id() const { return id_; }
  QWidget* widget() const { return widget_; }
  QLabel* label() const { return label_; }
  QLabel* unit() const { return unit_; }

  // Takes the whole line of its group (tables, graphs, notes without a label).
  virtual bool wide() const { return false; }

  // Brings the widgets in line with the model: value, dimmed, visible, text
  // colour, label. Signals raised while syncing are not operator input.
  void Sync(const platform::Control& control);

 protected:
  virtual void SyncValue(const platform::Control& control) = 0;
  // The colour of the value's text; 0 (black) means the style's own colour.
  virtual void SyncTextColor(int rgb);

  // Set once by the subclass constructor; owned by the Qt parent.
  void SetWidgets(QWidget* widget, QLabel* label, QLabel* unit);
  bool syncing() const { return syncing_; }
  // Re-reads the model after input the run-time refused (dimmed panel, bad value).
  void Resync();

 private:
  int panel_;
  int id_;
  QPointer<QWidget> widget_;
  QPointer<QLabel> label_;
  QPointer<QLabel> unit_;
  bool syncing_ = false;
};

// The view of a control, or null for controls with no widget (timers and
// non-visual components).
std::unique_ptr<ControlView> MakeControlView(int panel, const platform::Control& control,
                                             QWidget* parent);

// Applies a model colour (0xRRGGBB, 0 = default) to a widget's text roles.
void ApplyTextColor(QWidget* widget, int rgb);

// The tooltip of an entry that has a unit or a range ("Sampling time, in s:
// from 0.001 to 3600. ..."); empty for other controls.
QString RuleTip(const platform::Control& c);

}  // namespace gui
