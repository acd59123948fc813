/*
 * Draws a checkable QAbstractButton by hand: the base class keeps the checked state and handles
 * clicks and keys, and each repaint reads that state to pick the colours, knob side and text. The
 * size hint and the painting share the constants below, so changing one moves both.
 */
#include "gui/switch_button.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace gui {

namespace {
constexpr int kTrackWidth = 38;
constexpr int kTrackHeight = 20;
constexpr int kGap = 8;
}  // namespace

SwitchButton::SwitchButton(QString on_text, QString off_text, QWidget* parent)
    : QAbstractButton(parent), on_text_(std::move(on_text)), off_text_(std::move(off_text)) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SwitchButton::SetTexts(const QString& on_text, const QString& off_text) {
  on_text_ = on_text;
  off_text_ = off_text;
  // The size hint depends on both texts, so the layout must ask again; update() alone would
  // repaint at the old width.
  updateGeometry();
  update();
}

QSize SwitchButton::sizeHint() const {
  QFontMetrics fm(font());
  // Wide enough for either text, so the layout does not jump when it switches.
  int text = std::max(fm.horizontalAdvance(on_text_), fm.horizontalAdvance(off_text_));
  // With a 30-pixel text the width is 38 + 8 + 30 + 4 = 80.
  return QSize(kTrackWidth + kGap + text + 4, std::max(kTrackHeight + 4, fm.height() + 6));
}

void SwitchButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool on = isChecked();
  const bool enabled = isEnabled();
  QRectF track(1, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);

  QColor fill = on ? QColor(0x2e, 0x9d, 0x48) : QColor(0xb8, 0xbc, 0xc2);
  if (!enabled) fill = on ? QColor(0xa8, 0xd3, 0xb2) : QColor(0xdd, 0xdf, 0xe2);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);

  const qreal knob = kTrackHeight - 4;
  // QRectF's right() is left plus width, here 1 + 38 = 39, so the 16-pixel knob starts at 21 when
  // on and 3 when off.
  qreal kx = on ? track.right() - knob - 2 : track.left() + 2;
  p.setBrush(enabled ? QColor(Qt::white) : QColor(0xf4, 0xf4, 0xf4));
  p.drawEllipse(QRectF(kx, track.top() + 2, knob, knob));

  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    // The radius grows with the outline, keeping it parallel to the track's round ends.
    p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), kTrackHeight / 2.0 + 1, kTrackHeight / 2.0 + 1);
  }

  p.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  QRect text_rect(kTrackWidth + kGap, 0, width() - kTrackWidth - kGap, height());
  p.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft, StateText());
}

}  // namespace gui
