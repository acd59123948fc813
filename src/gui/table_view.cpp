#include "gui/table_view.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLocale>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/userint.h"

namespace gui {

using platform::CellType;
using platform::Control;

namespace {

// Calls back when the watched widget's enabled state changes.
class EnabledWatcher : public QObject {
 public:
  EnabledWatcher(QObject* parent, std::function<void()> changed)
      : QObject(parent), changed_(std::move(changed)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange) changed_();
    return false;
  }

 private:
  std::function<void()> changed_;
};

// A table that shares its width among its columns, so that it takes the
// width its window gives it: each column gets what its cells' texts need (at
// least three quarters of the width the description asks for), and what is
// left is shared in proportion to the asked widths. On a narrow screen (a
// laptop at 150 %) the columns narrow together instead of the window
// needing a sideways scroll bar; on a wide one they widen together.
class SharingTable : public QTableWidget {
 public:
  SharingTable(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent) {}

  static int Least(int width) { return (3 * width + 3) / 4; }

  void SetAskedWidths(std::vector<int> widths) {
    widths_ = std::move(widths);
    Share();
  }

  void Share() {
    const int given = viewport()->width();
    const int columns = static_cast<int>(widths_.size());
    int asked = 0, needed = 0;
    std::vector<int> need(widths_.size());
    for (int col = 0; col < columns; ++col) {
      asked += widths_[col];
      need[col] = std::max(Least(widths_[col]), sizeHintForColumn(col));
      needed += need[col];
    }
    if (given <= 0 || asked <= 0) return;
    const int spare = std::max(0, given - needed);
    int used = 0;
    for (int col = 0; col < columns; ++col) {
      int w = need[col] + static_cast<int>(static_cast<long long>(spare) * widths_[col] / asked);
      if (col + 1 == columns) w = std::max(need[col], given - used);  // the last takes the rest
      used += w;
      if (columnWidth(col) != w) setColumnWidth(col, w);
    }
  }

 protected:
  bool viewportEvent(QEvent* event) override {
    if (event->type() == QEvent::Resize) Share();
    return QTableWidget::viewportEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QTableWidget::resizeEvent(event);
    Share();
  }
  void showEvent(QShowEvent* event) override {
    QTableWidget::showEvent(event);
    Share();
  }

 private:
  std::vector<int> widths_;
};

}  // namespace

QString TableView::CellText(const platform::Value& value, int precision) {
  if (const int* i = std::get_if<int>(&value)) return QString::number(*i);
  if (const double* d = std::get_if<double>(&value)) return QString::number(*d, 'f', precision);
  return QString::fromStdString(std::get<std::string>(value));
}

TableView::TableView(int panel, const Control& c, QWidget* parent) : ControlView(panel, c) {
  auto* sharing = new SharingTable(c.rows, static_cast<int>(c.columns.size()), parent);
  table_ = sharing;
  QStringList headers;
  for (const auto& col : c.columns) headers << QString::fromStdString(col.label);
  table_->setHorizontalHeaderLabels(headers);
  QStringList rows;
  for (int r = 0; r < c.rows; ++r) {
    rows << (r < static_cast<int>(c.row_labels.size()) ? QString::fromStdString(c.row_labels[r])
                                                       : QString::number(r + 1));
  }
  table_->setVerticalHeaderLabels(rows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setAlternatingRowColors(true);
  table_->setEditTriggers(c.read_only ? QAbstractItemView::NoEditTriggers
                                      : QAbstractItemView::DoubleClicked |
                                            QAbstractItemView::EditKeyPressed |
                                            QAbstractItemView::AnyKeyPressed);
  if (c.read_only) table_->setFocusPolicy(Qt::NoFocus);

  // Text cells carry device answers whose characters are read by position:
  // a fixed-pitch font keeps them in columns.
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  QFontMetrics fm(table_->font());
  table_->verticalHeader()->setDefaultSectionSize(fm.height() + 8);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  for (int col = 0; col < table_->columnCount(); ++col) {
    const auto& column = c.columns[col];
    table_->setColumnWidth(col, column.width);
    for (int r = 0; r < c.rows; ++r) {
      auto* item = new QTableWidgetItem;
      if (column.type == CellType::kText) {
        item->setFont(fixed);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      } else {
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      }
      if (c.read_only) item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      table_->setItem(r, col, item);
    }
  }
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // Rows as tight as the text allows, so a whole table fits a laptop screen.
  table_->verticalHeader()->setMinimumSectionSize(table_->fontMetrics().height() + 2);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  // Tall enough for every row without scrolling where the window allows it.
  int height = table_->horizontalHeader()->sizeHint().height() +
               c.rows * table_->verticalHeader()->defaultSectionSize() + 2 * table_->frameWidth() +
               2;
  table_->setMinimumHeight(std::min(height, 480));
  table_->setMaximumHeight(height);
  // At least three quarters of the widths the description asks for (within
  // reason); the columns share whatever width the window gives beyond that.
  int width = table_->verticalHeader()->sizeHint().width() + 2 * table_->frameWidth() + 2;
  std::vector<int> widths;
  for (const auto& column : c.columns) {
    width += SharingTable::Least(column.width);
    widths.push_back(column.width);
  }
  table_->setMinimumWidth(std::min(width, 1100));
  table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // A header narrowed below its text is elided; its tooltip keeps the whole.
  for (int col = 0; col < table_->columnCount(); ++col) {
    if (QTableWidgetItem* header = table_->horizontalHeaderItem(col))
      header->setToolTip(header->text());
  }
  sharing->SetAskedWidths(std::move(widths));

  // Cell colours are explicit brushes, which a disabled table would keep:
  // redraw the cells when the table (or its panel) is dimmed or undimmed.
  table_->installEventFilter(new EnabledWatcher(table_, [this] { Resync(); }));
  QObject::connect(table_, &QTableWidget::cellChanged, table_,
                   [this](int row, int column) { CellEdited(row, column); });
  SetWidgets(table_, nullptr, nullptr);
}

void TableView::SyncValue(const Control& c) {
  QSignalBlocker block(table_);
  const bool enabled = table_->isEnabled();
  const QBrush default_text =
      table_->palette().brush(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text);
  bool widened = false;  // a longer text may need its column wider
  for (int r = 0; r < c.rows && r < table_->rowCount(); ++r) {
    for (int col = 0; col < table_->columnCount(); ++col) {
      const platform::Cell& cell = c.cells[r][col];
      QTableWidgetItem* item = table_->item(r, col);
      // Only touch what changed: the live table is rewritten every tick.
      QString text = CellText(cell.value, c.columns[col].precision);
      if (item->text() != text) {
        widened = widened || text.size() > item->text().size();
        item->setText(text);
      }
      QBrush brush =
          cell.text_color == 0 || !enabled
              ? default_text
              : QBrush(QColor(QRgb(static_cast<unsigned>(cell.text_color) | 0xFF000000u)));
      if (item->foreground() != brush) item->setForeground(brush);
    }
  }
  if (widened) static_cast<SharingTable*>(table_)->Share();
}

void TableView::CellEdited(int row, int column) {
  if (syncing()) return;
  const Control* c = platform::FindControl(panel(), id());
  if (c == nullptr || row >= c->rows || column >= static_cast<int>(c->columns.size())) return;
  const QString text = table_->item(row, column)->text().trimmed();
  platform::Value value;
  bool ok = true;
  switch (c->columns[column].type) {
    case CellType::kInt: {
      int v = QLocale::c().toInt(text, &ok);
      if (!ok) v = QLocale().toInt(text, &ok);
      value = v;
      break;
    }
    case CellType::kDouble: {
      double v = QLocale::c().toDouble(text, &ok);
      if (!ok) v = QLocale().toDouble(text, &ok);
      value = v;
      break;
    }
    case CellType::kText:
      value = text.toStdString();
      break;
  }
  // A cell that does not parse keeps its model value; so does a refused entry.
  if (!ok || !platform::OperateTableCell(panel(), id(), MakePoint(column + 1, row + 1), value))
    Resync();
}

}  // namespace gui
