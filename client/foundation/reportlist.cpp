#include "reportlist.h"

#include <QBrush>
#include <QHeaderView>
#include <QKeyEvent>
#include <QWheelEvent>

// ---- model ---------------------------------------------------------------

void ReportListModel::setColumns(const QList<ReportColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

int ReportListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReportListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ReportListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const QStringList &cells = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return index.column() < cells.size() ? cells[index.column()] : QString();
    case Qt::ForegroundRole:
        if (!cells.isEmpty() && cells[0] == ReportList::kTotalsCaption)
            return QBrush(Qt::red);
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_columns[index.column()].align | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_columns.size())
        return m_columns[section].title;
    return {};
}

void ReportListModel::clear()
{
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int ReportListModel::appendRow(const QStringList &cells)
{
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.push_back(cells);
    endInsertRows();
    return row;
}

void ReportListModel::appendRows(std::vector<QStringList> &&rows)
{
    if (rows.empty())
        return;
    beginResetModel();
    if (m_rows.empty()) {
        m_rows = std::move(rows);
    } else {
        m_rows.reserve(m_rows.size() + rows.size());
        for (auto &r : rows)
            m_rows.push_back(std::move(r));
    }
    endResetModel();
}

void ReportListModel::insertRowAt(int row, const QStringList &cells)
{
    row = qBound(0, row, int(m_rows.size()));
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, cells);
    endInsertRows();
}

void ReportListModel::removeRowAt(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void ReportListModel::setRowCells(int row, const QStringList &cells)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    m_rows[size_t(row)] = cells;
    emit dataChanged(index(row, 0), index(row, qMax(0, columnCount() - 1)));
}

QString ReportListModel::cell(int row, int col) const
{
    if (row < 0 || row >= int(m_rows.size()) || col < 0)
        return {};
    const QStringList &cells = m_rows[size_t(row)];
    return col < cells.size() ? cells[col] : QString();
}

void ReportListModel::setCell(int row, int col, const QString &text)
{
    if (row < 0 || row >= int(m_rows.size()) || col < 0)
        return;
    QStringList &cells = m_rows[size_t(row)];
    while (cells.size() <= col)
        cells.append(QString());
    cells[col] = text;
    if (col < columnCount())
        emit dataChanged(index(row, col), index(row, col));
}

// ---- view ----------------------------------------------------------------

ReportList::ReportList(QWidget *parent) : QTableView(parent), m_model(new ReportListModel(this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setAlternatingRowColors(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &i) { emit rowActivated(i.row()); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur, const QModelIndex &) { emit currentRowChanged(cur.isValid() ? cur.row() : -1); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // the selection model forgets the row on reset
        emit currentRowChanged(-1);
    });
}

void ReportList::setColumns(const QList<ReportColumn> &columns)
{
    m_model->setColumns(columns);
    for (int i = 0; i < columns.size(); ++i)
        setColumnWidth(i, columns[i].width);
}

void ReportList::clear()
{
    m_model->clear();
}

bool ReportList::isTotalsRow(int row) const
{
    return row >= 0 && row < count() && caption(row) == kTotalsCaption;
}

int ReportList::totalsRow() const
{
    const int last = count() - 1;
    return isTotalsRow(last) ? last : -1;
}

int ReportList::dataRowCount() const
{
    return totalsRow() >= 0 ? count() - 1 : count();
}

int ReportList::currentRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ReportList::selectRow(int row)
{
    if (row < 0 || row >= count()) {
        clearSelectionRow();
        return;
    }
    const QModelIndex idx = m_model->index(row, 0);
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(idx);
}

void ReportList::clearSelectionRow()
{
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

int ReportList::moveFirst()
{
    const int n = dataRowCount();
    if (n == 0)
        return -1;
    selectRow(0);
    return 0;
}

int ReportList::movePrior()
{
    const int cur = currentRow();
    if (cur <= 0)
        return -1;
    int row = qMin(cur - 1, dataRowCount() - 1);
    if (row < 0)
        return -1;
    selectRow(row);
    return row;
}

int ReportList::moveNext()
{
    const int cur = currentRow();
    const int row = cur + 1;
    if (cur < 0 || row >= dataRowCount())
        return -1;
    selectRow(row);
    return row;
}

int ReportList::moveLast()
{
    const int n = dataRowCount();
    if (n == 0)
        return -1;
    selectRow(n - 1);
    return n - 1;
}

void ReportList::wheelEvent(QWheelEvent *event)
{
    event->accept();
    const int cur = currentRow();
    if (cur < 0)
        return;
    const int dy = event->angleDelta().y();
    if (dy == 0)
        return;
    // Toward the user (negative delta) is the down-arrow key, as the arrows do.
    const int row = dy < 0 ? cur + 1 : cur - 1;
    if (row >= 0 && row < count())
        selectRow(row);
}

void ReportList::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
        emit rowActivated(currentRow());
        return;
    }
    QTableView::keyPressEvent(event);
}
