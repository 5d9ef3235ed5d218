#pragma once
// The report engine of the client: what one print holds (its variables, its
// rows and its layout) and how it is painted onto pages.
//
// Texts in a layout are templates: "[NAME]" prints the value of NAME, looked
// up without regard to case in the row being printed (Cell1 to Cell12), then
// in the print's variables, then in the engine's own values:
//   DATE        printing date "yyyy-mm-dd"      TIME   printing time "hh:mm:ss"
//   PAGE#       page number                     TOTALPAGES  number of pages
//   LINE#       number of the row being printed (from 1)
// Blanks inside the brackets and extra brackets around a name do not count
// ("[ PAGE#]" and "[[TITLEX]]" print PAGE# and TITLEX). A name nobody knows
// prints nothing. Values print exactly as they were set: no quoting of any
// kind is needed or applied.
//
// Every print sets TITLEX to the unit name.
#include <QDateTime>
#include <QHash>
#include <QLineF>
#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPagedPaintDevice;
class ReportListModel;

namespace report {

// The variables of one print. Names are compared without regard to case.
class Variables {
public:
    void set(const QString &name, const QString &value);
    std::optional<QString> value(const QString &name) const;
    bool contains(const QString &name) const { return value(name).has_value(); }
    void clear() { m_values.clear(); }

private:
    QHash<QString, QString> m_values; // by upper-case name
};

// The rows a print goes through, one printed line per row. A row answers
// names such as "CELL3" (always given in upper case).
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int count() const = 0;
    // The text of `name` on `row`; nullopt for a name this source does not
    // answer (the print's variables and the engine's values are asked next).
    virtual std::optional<QString> value(int row, const QString &name) const = 0;
    // A totals row ("合计:") prints bold.
    virtual bool isTotals(int row) const { (void)row; return false; }
};

// Rows of cells (cell 0 = caption, cell k + 1 = sub-item k) answered as Cell1
// to Cell12. By default CellN is cell N - 1, so Cell1 is the caption and
// CellN sub-item N - 2. `cellMap` reorders: CellN is cell cellMap[N - 1]
// (a negative entry or a name past the map prints nothing). An absent cell
// prints empty.
class CellRows : public RowSource {
public:
    explicit CellRows(std::vector<QStringList> rows, QList<int> cellMap = {});
    int count() const override { return int(m_rows.size()); }
    std::optional<QString> value(int row, const QString &name) const override;
    bool isTotals(int row) const override;
    const QStringList &row(int r) const { return m_rows[size_t(r)]; }

private:
    std::vector<QStringList> m_rows;
    QList<int> m_map;
};

// The rows of a shared list, read while printing (same Cell mapping as
// CellRows). The model must outlive the print.
class ListRows : public RowSource {
public:
    explicit ListRows(const ReportListModel &model, QList<int> cellMap = {});
    int count() const override;
    std::optional<QString> value(int row, const QString &name) const override;
    bool isTotals(int row) const override;

private:
    const ReportListModel &m_model;
    QList<int> m_map;
};

// Rows answered by a function, for prints that compute their cells.
class FunctionRows : public RowSource {
public:
    using Fn = std::function<std::optional<QString>(int row, const QString &name)>;
    FunctionRows(int count, Fn fn) : m_count(count), m_fn(std::move(fn)) {}
    int count() const override { return m_count; }
    std::optional<QString> value(int row, const QString &name) const override { return m_fn(row, name); }

private:
    int m_count;
    Fn m_fn;
};

// Which cell CellN names: the number N, or 0 when `name` is no Cell name
// (upper case expected: "CELL12" gives 12).
int cellNumber(const QString &name);

// One column of a list or of a form grid.
struct PrintColumn {
    QString head;   // column header text (a template)
    QString value;  // the row's text, a template such as "[CELL3]"
    double width = 20; // list layout: relative weight (see ListLayout); form grid: millimetres
    Qt::Alignment align = Qt::AlignLeft;
};

// The shared layout of list prints: on every page the title across the page,
// the header lines ("打印日期:[DATE]"), the row of column headers, then one
// ruled row per list row and the footer ("第 [PAGE#] 页"). The list's "合计:"
// row prints bold. `summary` lines follow the last row.
//
// Columns take the width their texts need, header and rows alike, so a
// column of short numbers stays narrow and a column of remarks gets the
// room. When every text fits on one line the page width left over is shared
// by the columns' weights. When not, columns that fit in their weighted
// share of the width keep just what they need, and the others share the rest
// by weight; a text longer than its column breaks into lines (between words,
// inside a word only when the word alone is too long, and at its own line
// breaks) and its row grows to hold them all. Texts are never shrunk or cut;
// a row taller than a page goes on over the next.
struct ListLayout {
    QString title;                                      // e.g. "[TITLEX]用户抄表单"
    QStringList headerLines{QStringLiteral("打印日期:[DATE]")};
    QList<PrintColumn> columns;
    QStringList summary;
    QString footer = QStringLiteral("第 [PAGE#] 页");
    // Texts at the left and the right end of the footer line, beside `footer`.
    QString footerLeft;
    QString footerRight;
    QPageSize pageSize{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins{12, 10, 12, 10};                  // millimetres
    double titlePoints = 16;
    double points = 9;
    double rowHeight = 6.5;                             // millimetres, at least one text line

    // Columns as the list shows them (titles, widths as weights, alignment),
    // each printing [CELLk] for list cell k - 1. Wide lists turn the page to
    // landscape.
    static ListLayout fromList(const ReportListModel &model, const QString &title);
};

// A form print (receipt, invoice, voucher, notice): texts, lines and boxes at
// fixed places on the page, and at most one grid of rows. Places are
// millimetres from the top left corner inside the margins. Items marked
// `afterGrid` are placed relative to the end of the grid's last printed row
// (its y counts from there) and print only on the last page; all others
// print on every page. A grid with more rows than fit continues on a new
// page that repeats the form.
struct FormText {
    QRectF rect;
    QString text;                                       // a template
    double points = 10.5;
    bool bold = false;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    bool frame = false;                                 // a box around rect
    bool wrap = false;                                  // break long text into lines
    bool afterGrid = false;
};

struct FormLine {
    QLineF line;
    double width = 0.25;                                // millimetres
    bool afterGrid = false;
};

struct FormGrid {
    QPointF topLeft;
    double headHeight = 7;                              // 0: no header row
    double rowHeight = 6.5;
    QList<PrintColumn> columns;                         // widths in millimetres
    int rowsPerPage = 0;                                // 0: as many as fit on the page
    double points = 10;
    bool ruled = true;                                  // grid lines around every cell
};

struct FormLayout {
    QPageSize pageSize{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins{10, 10, 10, 10};
    QList<FormText> texts;
    QList<FormLine> lines;
    std::optional<FormGrid> grid;
    // One page for every row of the print (a notice per customer): the
    // texts of each page answer its row's names as well. Takes the place of
    // the grid, which is not printed then; no rows print one empty form.
    bool pagePerRow = false;

    // Add an item; the reference returned is good until the next item is added.
    FormText &addText(const QRectF &rect, const QString &text, double points = 10.5,
                      Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, bool bold = false);
    FormLine &addLine(const QLineF &line, double width = 0.25);
};

// One print: a layout, its variables and its rows.
class ReportDocument {
public:
    explicit ReportDocument(ListLayout layout, QString name = {});
    explicit ReportDocument(FormLayout layout, QString name = {});

    Variables &variables() { return m_vars; }
    const Variables &variables() const { return m_vars; }
    void setVariable(const QString &name, const QString &value) { m_vars.set(name, value); }
    void setRows(std::shared_ptr<const RowSource> rows) { m_rows = std::move(rows); }
    const RowSource *rows() const { return m_rows.get(); }
    // The printing date and time that DATE and TIME print (default: now).
    void setPrintTime(const QDateTime &at) { m_printTime = at; }

    // Job name for printers and PDF titles.
    QString name() const { return m_name; }
    QPageLayout pageLayout() const;
    int pageCount() const;

    // Paints every page (on a printer, only the pages of its page ranges).
    // False when the device cannot be painted on.
    bool render(QPagedPaintDevice *device) const;

    // The text of a template for row `row` (-1: no row) on page `page`.
    QString expand(const QString &tmpl, int row = -1, int page = 1, int pages = 1) const;

private:
    struct Pages;
    Pages paginate(const QPageLayout &layout) const;
    class Painter;

    std::optional<ListLayout> m_list;
    std::optional<FormLayout> m_form;
    Variables m_vars;
    std::shared_ptr<const RowSource> m_rows;
    QDateTime m_printTime;
    QString m_name;
};

// The usual list print: the list's columns under `title` (a template such as
// "[TITLEX]用户抄表单"), one line per list row read as the list stands when
// printed, TITLEX set to the unit name. Callers add their own variables and
// hand it to report::show. The model must outlive the document.
ReportDocument listReport(const ReportListModel &model, const QString &title,
                          const QString &unitName, const QString &name = {});

// The text of a template whose names `lookup` answers (nullopt: unknown, prints
// nothing).
QString expandTemplate(const QString &tmpl,
                       const std::function<std::optional<QString>(const QString &upperName)> &lookup);

} // namespace report
