/*
 * A modeless, read-only window for one text file. The constructor builds the widgets with the note
 * line hidden; Load then reads at most kShownBytes, reveals the note if the file goes on beyond
 * that, and stores the path that the external-open button uses.
 */
#include "gui/text_viewer.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/panel_window.h"
#include "gui/window_util.h"

namespace gui {

TextViewer::TextViewer(QWidget* owner) : QDialog(nullptr) {
  // Closing deletes the object, so code that holds on to a viewer needs a guarded pointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  note_ = new QLabel(this);
  note_->setWordWrap(true);
  note_->hide();
  layout->addWidget(note_);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("viewerText"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(text_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* external =
      buttons->addButton(QStringLiteral("Open externally"), QDialogButtonBox::ActionRole);
  external->setObjectName(QStringLiteral("openExternally"));
  connect(external, &QPushButton::clicked, this, [this] {
    // The path is made absolute first, so that a path relative to the working directory still
    // gives a complete file URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path_).absoluteFilePath()));
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  layout->addWidget(buttons);
  resize(FitToScreen(this, QSize(900, 700)));
  // Esc closes a dialog already.
  AddWindowKeys(this, false, [] { QuitStation(); });
  if (owner != nullptr) KeepAbove(this, owner);
}

bool TextViewer::Load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // The plain-text view lays out only what is on screen, so a whole
  // 19,200-line map opens at once; only very large files are cut.
  const QByteArray bytes = file.read(kShownBytes);
  // Tested after the read: a file of exactly 32 MB is at its end here and gets no note, one byte
  // more brings it up.
  if (!file.atEnd()) {
    note_->setText(QStringLiteral("Only the first %1 MB are shown; \"Open externally\" shows the "
                                  "whole file.")
                       .arg(kShownBytes / (1024 * 1024)));
    note_->show();
  }
  // Path, text and title change only once the file has opened; on failure they stay as they were.
  path_ = path;
  text_->setPlainText(QString::fromLocal8Bit(bytes));
  setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" - RPT Station"));
  return true;
}

}  // namespace gui
