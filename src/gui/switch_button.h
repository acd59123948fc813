#pragma once
// A two-state switch: a sliding knob on a track, with the text of the
// current state beside it ("On"/"Off", "Timed"/"Fast run", ...).

#include <QAbstractButton>
#include <QString>

namespace gui {

class SwitchButton : public QAbstractButton {
  Q_OBJECT

 public:
  SwitchButton(QString on_text, QString off_text, QWidget* parent = nullptr);

  void SetTexts(const QString& on_text, const QString& off_text);
  QString StateText() const { return isChecked() ? on_text_ : off_text_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  QString on_text_, off_text_;
};

}  // namespace gui
