/*
 * Builds the Qt widget for each kind of panel control and keeps it in step with the platform's
 * model of that control. MakeControlView picks the view class by kind, and the view's constructor
 * makes the widget and connects its signal. An operator's change goes out through
 * platform::OperateControl; when that refuses an entry or a switch, Resync reads the control again
 * and puts the model's state back on screen. Changes from the model come in through Sync, which
 * raises a flag the signal handlers test, so that showing a value is not taken for an operation.
 */
#include "gui/control_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWheelEvent>
#include <cfloat>
#include <climits>
#include <cmath>

#include "gui/control_tips.h"
#include "gui/fitting_text.h"
#include "gui/graph_view.h"
#include "gui/switch_button.h"
#include "gui/table_view.h"
#include "platform/userint.h"

namespace gui {

using platform::Control;
using platform::ControlKind;

// Recolours text in the active and inactive groups only, so a dimmed widget keeps the style's
// disabled colour. Since 0 stands for the style's colour, pure black cannot be asked for.
void ApplyTextColor(QWidget* widget, int rgb) {
  if (widget == nullptr) return;
  // Only the text roles change, so that other palette choices (the flat
  // background of indicators) survive; 0 gives back the style's own colour.
  QPalette pal = widget->palette();
  // The application's palette for this kind of widget, not the widget's own, which may still hold
  // a colour set earlier.
  const QPalette style = QApplication::palette(widget);
  // The value is 0xRRGGBB; the top byte makes it opaque, so 0xFF0000 becomes 0xFFFF0000, a solid
  // red.
  const QColor color(QRgb(static_cast<unsigned>(rgb) | 0xFF000000u));
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      pal.setColor(group, role, rgb == 0 ? style.color(group, role) : color);
  }
  widget->setPalette(pal);
}

// Keeps only the panel handle and control id; Resync uses them to find the control's current
// state.
ControlView::ControlView(int panel, const Control& control) : panel_(panel), id_(control.id) {}

// Each view's constructor calls this once its widget exists, as MakeControlView uses widget()
// right after. Label and unit may be null.
void ControlView::SetWidgets(QWidget* widget, QLabel* label, QLabel* unit) {
  widget_ = widget;
  label_ = label;
  unit_ = unit;
}

// Shows the whole state of the control: value, text colour, dimming, visibility and label. The
// flag stays up throughout, so a signal set off by these calls is ignored by the handlers.
void ControlView::Sync(const Control& control) {
  syncing_ = true;
  SyncValue(control);
  SyncTextColor(control.text_color);
  for (QWidget* w : {widget_.data(), static_cast<QWidget*>(label_.data()),
                     static_cast<QWidget*>(unit_.data())}) {
    if (w == nullptr) continue;
    w->setEnabled(!control.dimmed);
    w->setVisible(control.visible);
  }
  // Only a control that had a label when it was built has one to renew; the unit keeps its first
  // text.
  if (label_ != nullptr) label_->setText(QString::fromStdString(control.label));
  syncing_ = false;
}

void ControlView::SyncTextColor(int rgb) { ApplyTextColor(widget_, rgb); }

// Undoes on screen what the model refused. A control that is no longer found leaves the widget as
// it is.
void ControlView::Resync() {
  if (const Control* c = platform::FindControl(panel_, id_)) Sync(*c);
}

namespace {

// Returns null for an empty text, so no blank label is made. The parent widget owns the label.
QLabel* MakeLabel(const Control& c, QWidget* parent) {
  if (c.label.empty()) return nullptr;
  auto* label = new QLabel(QString::fromStdString(c.label), parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QLabel* MakeUnit(const Control& c, QWidget* parent) {
  if (c.unit.empty()) return nullptr;
  auto* unit = new QLabel(QString::fromStdString(c.unit), parent);
  unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return unit;
}

// A spin box or drop-down list that takes the mouse wheel only once it has
// the focus (a click or Tab): turning the wheel to scroll a panel passes over
// it without changing a setting; the panel scrolls instead.
template <class Base>
class FocusWheel : public Base {
 public:
  // StrongFocus takes clicks and Tab but not the wheel; the spin boxes' default policy would let
  // the wheel itself give focus and so defeat the test below.
  explicit FocusWheel(QWidget* parent) : Base(parent) { this->setFocusPolicy(Qt::StrongFocus); }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    if (!this->hasFocus()) {
      event->ignore();  // goes on to the scrolling area
      return;
    }
    Base::wheelEvent(event);
  }
};

template <class Box>
void StyleNumeric(Box* box, const Control& c) {
  // With tracking on, typing 150 would operate the control three times, with 1, 15 and 150.
  box->setKeyboardTracking(false);  // commit on Enter, focus loss or the arrows
  box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  box->setMinimumWidth(96);
  box->setMaximumWidth(150);
  if (c.read_only) {
    // An indicator: no arrows, no frame of an entry field, flat background.
    box->setReadOnly(true);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Replaces the policy set by FocusWheel. Without focus the wheel passes over an indicator too.
    box->setFocusPolicy(Qt::NoFocus);
    box->setProperty("indicator", true);
    QPalette pal = box->palette();
    // A factor of 104 divides the brightness by 1.04, so 240 becomes about 230.
    pal.setColor(QPalette::Base, pal.color(QPalette::Window).darker(104));
    box->setPalette(pal);
  }
}

class IntView : public ControlView {
 public:
  IntView(int handle, const Control& c, QWidget* parent) : ControlView(handle, c) {
    box_ = new FocusWheel<QSpinBox>(parent);
    // Limits count only when max exceeds min; equal ones, such as 0 and 0, mean none. The range
    // must then be opened, as a spin box starts with 0 to 99 and would clamp.
    if (c.max > c.min) {
      box_->setRange(static_cast<int>(c.min), static_cast<int>(c.max));
    } else {
      box_->setRange(INT_MIN, INT_MAX);
    }
    StyleNumeric(box_, c);
    // Connected after the range is set: a minimum of 5 moves the fresh box from 0 to 5, which
    // would otherwise be sent as an operation.
    QObject::connect(box_, &QSpinBox::valueChanged, box_, [this](int v) {
      if (!syncing() && !platform::OperateControl(panel(), id(), platform::Value{v})) Resync();
    });
    SetWidgets(box_, MakeLabel(c, parent), MakeUnit(c, parent));
  }

 protected:
  // A value of another type than int leaves the box unchanged.
  void SyncValue(const Control& c) override {
    QSignalBlocker block(box_);
    if (const int* v = std::get_if<int>(&c.value)) box_->setValue(*v);
  }

 private:
  QSpinBox* box_;
};

class DoubleView : public ControlView {
 public:
  DoubleView(int handle, const Control& c, QWidget* parent) : ControlView(handle, c) {
    box_ = new FocusWheel<QDoubleSpinBox>(parent);
    // Set before the range, because limits are rounded to the decimals in force: with the default
    // two, a minimum of 0.001 would become 0.
    box_->setDecimals(c.precision);
    if (c.max > c.min) {
      box_->setRange(c.min, c.max);
    } else {
      box_->setRange(-1e12, 1e12);
    }
    // Arrows step by one unit of the last shown digit's decade above it.
    box_->setSingleStep(c.precision >= 2 ? std::pow(10.0, -(c.precision - 1)) : 1.0);
    StyleNumeric(box_, c);
    QObject::connect(box_, &QDoubleSpinBox::valueChanged, box_, [this](double v) {
      if (!syncing() && !platform::OperateControl(panel(), id(), platform::Value{v})) Resync();
    });
    SetWidgets(box_, MakeLabel(c, parent), MakeUnit(c, parent));
  }

 protected:
  void SyncValue(const Control& c) override {
    // The box rounds to its decimals, 0.12345 to 0.123 at precision 3. Blocking the signal keeps
    // the rounded number from going back to the model.
    QSignalBlocker block(box_);
    if (const double* v = std::get_if<double>(&c.value)) box_->setValue(*v);
  }

 private:
  QDoubleSpinBox* box_;
};

// A double is cut towards zero, so 0.5 counts as off for a switch; a value of neither type gives
// 0.
int IntValue(const platform::Value& v) {
  if (const int* i = std::get_if<int>(&v)) return *i;
  if (const double* d = std::get_if<double>(&v)) return static_cast<int>(*d);
  return 0;
}

class SwitchView : public ControlView {
 public:
  SwitchView(int handle, const Control& c, QWidget* parent) : ControlView(handle, c) {
    button_ = new SwitchButton(QString::fromStdString(c.on_text),
                               QString::fromStdString(c.off_text), parent);
    // clicked() comes from the operator only, never from setChecked().
    QObject::connect(button_, &QAbstractButton::clicked, button_, [this](bool on) {
      // The button has already flipped when clicked() arrives, so a refusal needs Resync to flip
      // it back.
      if (!syncing() && !platform::OperateControl(panel(), id(), platform::Value{on ? 1 : 0}))
        Resync();
    });
    SetWidgets(button_, MakeLabel(c, parent), MakeUnit(c, parent));
  }

 protected:
  void SyncValue(const Control& c) override {
    QSignalBlocker block(button_);
    button_->SetTexts(QString::fromStdString(c.on_text), QString::fromStdString(c.off_text));
    button_->setChecked(IntValue(c.value) != 0);
  }

 private:
  SwitchButton* button_;
};

// A push button that stays down while on. Its text changes in SyncValue, not in the click handler.
class ToggleView : public ControlView {
 public:
  ToggleView(int handle, const Control& c, QWidget* parent) : ControlView(handle, c) {
    button_ = new QPushButton(parent);
    button_->setCheckable(true);
    button_->setMinimumWidth(96);
    QObject::connect(button_, &QAbstractButton::clicked, button_, [this](bool on) {
      if (!syncing() && !platform::OperateControl(panel(), id(), platform::Value{on ? 1 : 0}))
        Resync();
    });
    SetWidgets(button_, MakeLabel(c, parent), MakeUnit(c, parent));
  }

 protected:
  void SyncValue(const Control& c) override {
    QSignalBlocker block(button_);
    bool on = IntValue(c.value) != 0;
    button_->setChecked(on);
    button_->setText(QString::fromStdString(on ? c.on_text : c.off_text));
  }

 private:
  QPushButton* button_;
};

// A ring as a drop-down list: each entry carries its item's value.
class RingView : public ControlView {
 public:
  RingView(int handle, const Control& c, QWidget* parent) : ControlView(handle, c) {
    box_ = new FocusWheel<QComboBox>(parent);
    for (const auto& [label, value] : c.items) box_->addItem(QString::fromStdString(label), value);
    // activated() comes from the operator's choice, not from setCurrentIndex(), and also when the
    // same entry is picked again.
    QObject::connect(box_, &QComboBox::activated, box_, [this](int index) {
      const int v = box_->itemData(index).toInt();
      if (!syncing() && !platform::OperateControl(panel(), id(), platform::Value{v})) Resync();
    });
    SetWidgets(box_, MakeLabel(c, parent), MakeUnit(c, parent));
  }

 protected:
  void SyncValue(const Control& c) override {
    QSignalBlocker block(box_);
    // A value that no entry carries gives index -1, which shows the list with nothing selected.
    box_->setCurrentIndex(box_->findData(IntValue(c.value)));
  }

 private:
  QComboBox* box_;
};

class CommandView : public ControlView {
 public:
  CommandView(int handle, const Control& c, QWidget* parent) : ControlView(handle, c) {
    button_ = new QPushButton(QString::fromStdString(c.label), parent);
    button_->setMinimumWidth(120);
    // In a dialog, Enter would otherwise press an auto-default button while the operator means to
    // commit a field.
    button_->setAutoDefault(false);
    // The result is not needed: a command holds no value to put back.
    QObject::connect(button_, &QAbstractButton::clicked, button_, [this] {
      if (!syncing()) platform::OperateControl(panel(), id());
    });
    // The button carries its own label.
    SetWidgets(button_, nullptr, nullptr);
  }

 protected:
  void SyncValue(const Control& c) override { button_->setText(QString::fromStdString(c.label)); }

 private:
  QPushButton* button_;
};

class StringView : public ControlView {
 public:
  StringView(int handle, const Control& c, QWidget* parent) : ControlView(handle, c) {
    edit_ = new QLineEdit(parent);
    // Room for the longest text the field shows; by default a date and time stamp.
    const QString sample = c.width_text.empty() ? QStringLiteral("Wed Sep 30 00:00:00 2000")
                                                : QString::fromStdString(c.width_text);
    // The 16 extra pixels leave room for the frame and margins around the text.
    edit_->setMinimumWidth(edit_->fontMetrics().horizontalAdvance(sample) + 16);
    if (c.read_only) {
      edit_->setReadOnly(true);
      edit_->setFocusPolicy(Qt::NoFocus);
      QPalette pal = edit_->palette();
      pal.setColor(QPalette::Base, pal.color(QPalette::Window).darker(104));
      edit_->setPalette(pal);
    } else {
      // Comes on Enter or loss of focus, so a half-typed text is not sent.
      QObject::connect(edit_, &QLineEdit::editingFinished, edit_, [this] {
        if (syncing()) return;
        if (!platform::OperateControl(panel(), id(), platform::Value{edit_->text().toStdString()}))
          Resync();
      });
    }
    SetWidgets(edit_, MakeLabel(c, parent), MakeUnit(c, parent));
  }

 protected:
  void SyncValue(const Control& c) override {
    QSignalBlocker block(edit_);
    if (const auto* s = std::get_if<std::string>(&c.value)) {
      QString text = QString::fromStdString(*s);
      // Setting an equal text would still move the cursor and drop the selection and undo history.
      if (edit_->text() != text) edit_->setText(text);
    }
  }

 private:
  QLineEdit* edit_;
};

class MessageView : public ControlView {
 public:
  MessageView(int handle, const Control& c, QWidget* parent) : ControlView(handle, c) {
    // The program writes these (statuses, summaries naming files): they wrap
    // or elide within the width the panel has and never set it.
    text_ = new FittingText(parent, c.label.empty() ? 4 : 2);
    QFont f = text_->font();
    // A message without a label is set in italics, one beside a label in bold.
    if (c.label.empty()) {
      f.setItalic(true);
    } else {
      f.setBold(true);
    }
    text_->setFont(f);
    SetWidgets(text_, MakeLabel(c, parent), MakeUnit(c, parent));
  }

 protected:
  void SyncValue(const Control& c) override {
    if (const auto* s = std::get_if<std::string>(&c.value))
      text_->setText(QString::fromStdString(*s));
  }

 private:
  FittingText* text_;
};

}  // namespace

// Returns null for a timer and for an ActiveX control other than the graph, so the caller must
// test the result.
std::unique_ptr<ControlView> MakeControlView(int panel, const Control& c, QWidget* parent) {
  std::unique_ptr<ControlView> view;
  switch (c.kind) {
    case ControlKind::kNumericInt:
      view = std::make_unique<IntView>(panel, c, parent);
      break;
    case ControlKind::kNumericDouble:
      view = std::make_unique<DoubleView>(panel, c, parent);
      break;
    case ControlKind::kBinarySwitch:
      view = std::make_unique<SwitchView>(panel, c, parent);
      break;
    case ControlKind::kRing:
      view = std::make_unique<RingView>(panel, c, parent);
      break;
    case ControlKind::kToggleButton:
      view = std::make_unique<ToggleView>(panel, c, parent);
      break;
    case ControlKind::kCommandButton:
      view = std::make_unique<CommandView>(panel, c, parent);
      break;
    case ControlKind::kString:
      view = std::make_unique<StringView>(panel, c, parent);
      break;
    case ControlKind::kTextMessage:
      view = std::make_unique<MessageView>(panel, c, parent);
      break;
    case ControlKind::kTable:
      view = std::make_unique<TableView>(panel, c, parent);
      break;
    case ControlKind::kActiveX:
      // Only the graph has a face; the detector link is not shown.
      if (c.component == "graph3d") view = std::make_unique<GraphView>(panel, c, parent);
      break;
    case ControlKind::kTimer:
      break;
  }
  if (view != nullptr) {
    view->widget()->setObjectName(QString::fromStdString(c.constant));
    const QString tip = ControlTip(c);
    if (!tip.isEmpty()) view->widget()->setToolTip(tip);
    // The constructors leave value, dimming and visibility to this first Sync.
    view->Sync(c);
  }
  return view;
}

// Gives a text only for a numeric control that can be edited. ControlTip relies on its closing
// full stop.
QString RuleTip(const Control& c) {
  if (c.read_only) return {};
  const bool numeric = c.kind == ControlKind::kNumericInt || c.kind == ControlKind::kNumericDouble;
  if (!numeric) return {};
  QString tip = QString::fromStdString(c.label.empty() ? c.constant : c.label);
  if (!c.unit.empty()) tip += QStringLiteral(", in %1").arg(QString::fromStdString(c.unit));
  // The same test as in IntView and DoubleView, so no range is stated where the box has none.
  if (c.max > c.min) {
    // Up to ten significant digits without trailing zeros: 0.5 and 2000 appear just so.
    tip += QStringLiteral(": from %1 to %2").arg(c.min, 0, 'g', 10).arg(c.max, 0, 'g', 10);
  }
  return tip + QStringLiteral(". Enter or leaving the field commits it.");
}

}  // namespace gui
