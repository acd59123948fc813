#pragma once
// The station's own read-only viewer for the text files it writes (count
// files, grid, maps, coordinates, results): monospaced, so the columns line
// up, with the desktop's viewer one button away. It needs no viewer to be
// registered with the desktop.

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QLabel;

namespace gui {

class TextViewer : public QDialog {
  Q_OBJECT

 public:
  // Files larger than this show their beginning and say so; the whole file
  // is then one click away in the desktop's viewer.
  static constexpr qint64 kShownBytes = 32 * 1024 * 1024;

  explicit TextViewer(QWidget* owner = nullptr);

  // Loads path; false (and nothing shown) when it cannot be read.
  bool Load(const QString& path);
  QString Path() const { return path_; }
  QPlainTextEdit* Text() const { return text_; }

 private:
  QString path_;
  QPlainTextEdit* text_;
  QLabel* note_;
};

}  // namespace gui
