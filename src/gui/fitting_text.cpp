#include "gui/fitting_text.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace gui {

namespace {
// The text asks for a line of at least this many average characters, so
// that the room it gets does not change with every text; the least it takes
// is a few characters.
constexpr int kPreferredChars = 48, kLeastChars = 8;
}  // namespace

FittingText::FittingText(QWidget* parent, int max_lines)
    : QFrame(parent), max_lines_(std::max(1, max_lines)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* copy = new QAction(tr("Copy"), this);
  connect(copy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(text_); });
  addAction(copy);
}

void FittingText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  UpdateTip();
  update();
}

QStringList FittingText::Lines(int width, bool* cut) const {
  *cut = false;
  QStringList lines;
  if (text_.isEmpty()) return lines;
  width = std::max(width, 1);
  int last_start = 0;  // where the last line shown starts in text_
  int offset = 0;      // where the paragraph starts in text_
  for (const QString& paragraph : text_.split('\n')) {
    QTextLayout layout(paragraph, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      if (static_cast<int>(lines.size()) == max_lines_) {
        *cut = true;
        break;
      }
      last_start = offset + line.textStart();
      lines << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (*cut) break;
    offset += static_cast<int>(paragraph.size()) + 1;
  }
  if (*cut) {
    // The last line shown ends with an ellipsis: it takes the rest of the text.
    QString rest = text_.mid(last_start);
    rest.replace('\n', ' ');
    lines.back() = QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
  }
  return lines;
}

int FittingText::heightForWidth(int width) const {
  bool cut = false;
  const int margins = contentsMargins().top() + contentsMargins().bottom();
  const int n = std::max<int>(
      1, static_cast<int>(
             Lines(width - contentsMargins().left() - contentsMargins().right(), &cut).size()));
  return n * fontMetrics().lineSpacing() + margins;
}

QSize FittingText::sizeHint() const {
  const QFontMetrics fm(font());
  int natural = 0;
  for (const QString& paragraph : text_.split('\n'))
    natural = std::max(natural, fm.horizontalAdvance(paragraph));
  // The whole text on one line where there is room; the least size is
  // what keeps it from setting the window's.
  const int width = std::max(natural, kPreferredChars * fm.averageCharWidth()) +
                    contentsMargins().left() + contentsMargins().right() + 2;
  return QSize(width, heightForWidth(width));
}

QSize FittingText::minimumSizeHint() const {
  const QFontMetrics fm(font());
  return QSize(kLeastChars * fm.averageCharWidth(),
               fm.lineSpacing() + contentsMargins().top() + contentsMargins().bottom());
}

void FittingText::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  const QRect area = contentsRect();
  bool cut = false;
  const QStringList lines = Lines(area.width(), &cut);
  const int step = fontMetrics().lineSpacing();
  // Centred vertically in the room the layout gave, as a label is.
  int y = area.top() + std::max(0, (area.height() - step * static_cast<int>(lines.size())) / 2);
  for (const QString& line : lines) {
    painter.drawText(QRect(area.left(), y, area.width(), step), Qt::AlignLeft | Qt::AlignVCenter,
                     line);
    y += step;
  }
}

void FittingText::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  UpdateTip();
}

void FittingText::UpdateTip() {
  bool cut = false;
  Lines(contentsRect().width(), &cut);
  elided_ = cut;
  // The whole text when some of it is not shown.
  setToolTip(cut ? text_ : QString());
}

}  // namespace gui
