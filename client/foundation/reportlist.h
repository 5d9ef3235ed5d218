#pragma once
// The report-style list used by every page and dialog of the client.
//
// A row is a caption followed by its sub-items (cells 0, 1, 2, ... where cell
// 0 is the caption and cell k+1 is sub-item k). Cells beyond the shown columns
// are kept as hidden cells that the dialogs read back. A row whose caption is
// "合计:" is the totals row: drawn red, kept last by the callers, skipped by
// the record navigation. A wheel turn moves the selection one row (down when
// turned toward the user), and does nothing while no row is selected.
#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <vector>

struct ReportColumn {
    QString title;
    int width = 100;
    Qt::Alignment align = Qt::AlignLeft;
};

class ReportListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setColumns(const QList<ReportColumn> &columns);
    const QList<ReportColumn> &columns() const { return m_columns; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void clear();
    int appendRow(const QStringList &cells);
    // Many rows at once (one model reset): the fast way to fill a long list.
    void appendRows(std::vector<QStringList> &&rows);
    void insertRowAt(int row, const QStringList &cells);
    void removeRowAt(int row);
    const QStringList &rowCells(int row) const { return m_rows[size_t(row)]; }
    void setRowCells(int row, const QStringList &cells);
    QString cell(int row, int col) const;
    void setCell(int row, int col, const QString &text);

private:
    QList<ReportColumn> m_columns;
    std::vector<QStringList> m_rows;
};

class ReportList : public QTableView {
    Q_OBJECT
public:
    static inline const QString kTotalsCaption = QStringLiteral("合计:");

    explicit ReportList(QWidget *parent = nullptr);

    ReportListModel *listModel() const { return m_model; }
    void setColumns(const QList<ReportColumn> &columns);
    int columnCountShown() const { return int(m_model->columns().size()); }

    // Rows, the totals row included.
    int count() const { return m_model->rowCount(); }
    void clear();
    int addRow(const QStringList &cells) { return m_model->appendRow(cells); }
    void addRows(std::vector<QStringList> &&rows) { m_model->appendRows(std::move(rows)); }
    void insertRow(int row, const QStringList &cells) { m_model->insertRowAt(row, cells); }
    void removeRow(int row) { m_model->removeRowAt(row); }
    QStringList rowCells(int row) const { return m_model->rowCells(row); }
    void setRowCells(int row, const QStringList &cells) { m_model->setRowCells(row, cells); }
    // Cell 0 is the caption; an absent cell reads empty.
    QString cell(int row, int col) const { return m_model->cell(row, col); }
    void setCell(int row, int col, const QString &text) { m_model->setCell(row, col, text); }
    QString caption(int row) const { return cell(row, 0); }
    // Sub-item k is cell k + 1.
    QString subItem(int row, int k) const { return cell(row, k + 1); }

    bool isTotalsRow(int row) const;
    // Index of the totals row when the list ends with one, else -1.
    int totalsRow() const;
    // Rows without the totals row.
    int dataRowCount() const;

    // Selection: -1 when none.
    int currentRow() const;
    void selectRow(int row);
    void clearSelectionRow();

    // Record navigation of the dialogs opened from a list: first, previous,
    // next and last data rows, never the totals row. Return the new row or -1
    // when there is none to move to (the selection then stays).
    int moveFirst();
    int movePrior();
    int moveNext();
    int moveLast();

signals:
    // A row was double-clicked or Enter was pressed on it.
    void rowActivated(int row);
    // The selected row changed (-1: none).
    void currentRowChanged(int row);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ReportListModel *m_model;
};
