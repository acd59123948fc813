#pragma once
// A program-written text (a status, a command's summary, a note) that never
// widens its window: it wraps at word boundaries, or inside a long word such
// as a file path, onto at most a few lines, and the last line is elided with
// the whole text in the tooltip. Its least width is a few characters, so a
// long file name in "Last command" cannot push a panel past the screen.
// The context menu copies the whole text.

#include <QFrame>
#include <QString>

namespace gui {

class FittingText : public QFrame {
  Q_OBJECT

 public:
  explicit FittingText(QWidget* parent = nullptr, int max_lines = 3);

  void setText(const QString& text);
  QString text() const { return text_; }
  // Whether the text shown is cut short at the width it has now.
  bool elided() const { return elided_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The lines of text at width, at most max_lines_, the last elided if needed.
  QStringList Lines(int width, bool* cut) const;
  void UpdateTip();

  QString text_;
  int max_lines_;
  bool elided_ = false;
};

}  // namespace gui
