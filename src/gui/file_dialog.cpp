/*
 * Adds provenance to a Qt file dialog through a proxy laid over the dialog's file system model.
 * ShowProvenanceIn installs the proxy and a note label; after that the view asks data() for cells
 * and tooltips, and the label follows the current file. Both routes end in Of(), which builds a
 * path's text once and keeps it for the model's lifetime. Where that text is empty, the base
 * model's answer stands.
 */
#include "gui/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>

#include "util/provenance.h"

namespace gui {

const ProvenanceColumnModel::Lines& ProvenanceColumnModel::Of(const QString& path) const {
  const std::string key = path.toStdString();
  auto it = described_.find(key);
  // Empty results are stored too, so a file without a description is not looked up on every
  // repaint.
  if (it == described_.end()) {
    // A sidecar itself describes nothing; a folder has none.
    Lines lines;
    if (!path.endsWith(QStringLiteral(".provenance.json")) && QFileInfo(path).isFile()) {
      lines.whole = QString::fromStdString(rpt::DescribeProvenance(key));
      // The whole line up to its sources, the time without its 'T'.
      lines.brief = lines.whole.section(QStringLiteral(", from "), 0, 0);
      // A line with no ", from " passes the first cut whole; this one still drops what follows a
      // semicolon.
      lines.brief = lines.brief.section(QStringLiteral("; "), 0, 0);
      const int at = lines.brief.indexOf(QStringLiteral(", ended "));
      if (at >= 0) {
        // Searching from ", ended " leaves a capital T in the words before it alone.
        const int t = lines.brief.indexOf(QLatin1Char('T'), at);
        if (t >= 0) lines.brief[t] = QLatin1Char(' ');
      }
    }
    it = described_.emplace(key, lines).first;
  }
  // The reference survives later insertions: unordered_map does not move its elements when it
  // rehashes.
  return it->second;
}

QString ProvenanceColumnModel::Describe(const QString& path) const { return Of(path).whole; }

QString ProvenanceColumnModel::Brief(const QString& path) const { return Of(path).brief; }

QVariant ProvenanceColumnModel::data(const QModelIndex& index, int role) const {
  const bool shown = index.column() == kTypeColumn && role == Qt::DisplayRole;
  const bool tip =
      (index.column() == 0 || index.column() == kTypeColumn) && role == Qt::ToolTipRole;
  if (index.isValid() && (shown || tip)) {
    if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
      // The view's index belongs to the proxy; filePath() needs the source model's own.
      const QString path = files->filePath(mapToSource(index));
      const QString line = shown ? Brief(path) : Describe(path);
      if (!line.isEmpty()) return line;
    }
  }
  return QIdentityProxyModel::data(index, role);
}

QVariant ProvenanceColumnModel::headerData(int section, Qt::Orientation orientation,
                                           int role) const {
  if (orientation == Qt::Horizontal && section == kTypeColumn && role == Qt::DisplayRole)
    return QStringLiteral("Type or how it was made");
  return QIdentityProxyModel::headerData(section, orientation, role);
}

void ShowProvenanceIn(QFileDialog& dialog) {
  // Must come first: the tree view and grid looked up below belong to Qt's own dialog.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  auto* model = new ProvenanceColumnModel(&dialog);
  dialog.setProxyModel(model);
  dialog.setViewMode(QFileDialog::Detail);
  // The description takes the room the type had, and more.
  if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    tree->header()->resizeSection(0, 280);
    tree->header()->resizeSection(1, 80);
    tree->header()->resizeSection(ProvenanceColumnModel::kTypeColumn, 280);
  }
  auto* note = new QLabel(&dialog);
  note->setObjectName(QStringLiteral("provenanceNote"));
  note->setWordWrap(true);
  note->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // rowCount() is one past the last row, so the note lands beneath everything, across all columns.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
    grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
  // With the note as context, the connection ends when the label is destroyed.
  QObject::connect(&dialog, &QFileDialog::currentChanged, note, [model, note](const QString& path) {
    const QString line = model->Describe(path);
    note->setText(line.isEmpty() ? QString() : QStringLiteral("Made by: ") + line);
  });
}

}  // namespace gui
