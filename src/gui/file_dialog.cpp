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

QString ProvenanceColumnModel::Describe(const QString& path) const {
  const std::string key = path.toStdString();
  auto it = described_.find(key);
  if (it == described_.end()) {
    // A sidecar itself describes nothing; a folder has none.
    QString line;
    if (!path.endsWith(QStringLiteral(".provenance.json")) && QFileInfo(path).isFile())
      line = QString::fromStdString(rpt::DescribeProvenance(key));
    it = described_.emplace(key, line).first;
  }
  return it->second;
}

QVariant ProvenanceColumnModel::data(const QModelIndex& index, int role) const {
  if (index.isValid() && (role == Qt::DisplayRole || role == Qt::ToolTipRole) &&
      (index.column() == kTypeColumn || (index.column() == 0 && role == Qt::ToolTipRole))) {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files != nullptr) {
      const QString line = Describe(files->filePath(mapToSource(index)));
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
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  auto* model = new ProvenanceColumnModel(&dialog);
  dialog.setProxyModel(model);
  dialog.setViewMode(QFileDialog::Detail);
  // The description takes the room the type had, and more.
  if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    tree->header()->resizeSection(0, 300);
    tree->header()->resizeSection(ProvenanceColumnModel::kTypeColumn, 340);
  }
  auto* note = new QLabel(&dialog);
  note->setObjectName(QStringLiteral("provenanceNote"));
  note->setWordWrap(true);
  note->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
    grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
  QObject::connect(&dialog, &QFileDialog::currentChanged, note, [model, note](const QString& path) {
    const QString line = model->Describe(path);
    note->setText(line.isEmpty() ? QString() : QStringLiteral("Made by: ") + line);
  });
}

}  // namespace gui
