#pragma once
// A table control: column headers, row labels, typed cells with their own
// text colour. Tables that are not read-only take cell entries, which go to
// the run-time as a commit of the table.

#include "gui/control_view.h"

class QTableWidget;

namespace gui {

class TableView : public ControlView {
 public:
  TableView(int panel, const platform::Control& control, QWidget* parent);
  bool wide() const override { return true; }

  // The text a cell shows: integers as they are, doubles with the column's
  // precision, texts unchanged.
  static QString CellText(const platform::Value& value, int precision);

 protected:
  void SyncValue(const platform::Control& control) override;
  void SyncTextColor(int) override {}  // cells carry their own colours

 private:
  void CellEdited(int row, int column);

  QTableWidget* table_;
};

}  // namespace gui
