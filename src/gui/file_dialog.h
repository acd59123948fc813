#pragma once
// What the station's file popup adds to Qt's file dialog: beside each result
// file that has a provenance sidecar ("<name>.provenance.json"), what made it
// ("likelihood, ended 2026-12-15T20:01:09, from Counts.txt; ..."), so dated
// names of runs by different methods can be told apart; the chosen file's
// whole description under the list. The files listed and the file returned
// are Qt's own.

#include <QIdentityProxyModel>
#include <QString>
#include <unordered_map>

class QFileDialog;

namespace gui {

// The dialog's file model with the "Type" column showing a result file's
// provenance (and the name's tooltip the whole of it); other files keep
// their type.
class ProvenanceColumnModel : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  static constexpr int kTypeColumn = 2;  // QFileSystemModel: name, size, type, date

  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The provenance line of the file at `path`; empty when it has none.
  QString Describe(const QString& path) const;
  // Its first part, what the column shows: "likelihood, ended 2026-12-15 20:01:09".
  QString Brief(const QString& path) const;

 private:
  struct Lines {
    QString brief, whole;
  };
  const Lines& Of(const QString& path) const;
  mutable std::unordered_map<std::string, Lines> described_;
};

// Makes `dialog` Qt's own (not the desktop's, which takes no model), lists
// in detail with the model above and shows the current file's provenance
// under the list.
void ShowProvenanceIn(QFileDialog& dialog);

}  // namespace gui
