/*
 * Lays out and fills two half-sheet prints, the bill-sheet receipt and the cash-charging invoice.
 * Both layouts start from halfSheet. ReceiptLayout places a header, a grid of up to eleven bill
 * rows per page and a totals-and-signature block. InvoiceLayout builds a fixed framed table.
 * ReceiptDocument and InvoiceDocument bind the header fields and sheet totals to the layout
 * variables. PrintReceipt and PrintInvoice return false for a sheet without bills and turn any
 * thrown std::exception into false instead of a message.
 */
#include "receipt.h"

#include "client/foundation/report/capital.h"
#include "client/foundation/report/reportoutput.h"

#include <memory>

namespace charging {

namespace {

// Both prints fit a half sheet turned sideways: 190 × 128 mm inside the
// margins.
constexpr double kWidth = 190;
const Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
const Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
const Qt::Alignment kCentre = Qt::AlignCenter;

// A5 is 210 × 148 mm, so the 10 mm margins on each side leave the 190 × 128 mm that kWidth and the
// rectangles below assume.
report::FormLayout halfSheet()
{
    report::FormLayout f;
    f.pageSize = QPageSize(QPageSize::A5);
    f.orientation = QPageLayout::Landscape;
    f.margins = QMarginsF(10, 10, 10, 10);
    return f;
}

} // namespace

QString CounterPayType(Money balance)
{
    return balance > Money() ? kPayBalance : kPayCash;
}

// The day line sits at y 12 beside the name and pay type, and its 7 mm height ends at y 19, just
// above the grid that starts at y 21.
report::FormLayout ReceiptLayout(bool paymentDate)
{
    report::FormLayout f = halfSheet();
    f.addText(QRectF(0, 0, kWidth, 10), QStringLiteral("[TITLEX]收款收据"), 16, kCentre, true);
    f.addText(QRectF(0, 12, 96, 7), QStringLiteral("姓名:[Mname](户号:[mnum] )"));
    f.addText(QRectF(96, 12, 44, 7), paymentDate ? QStringLiteral("日期:[DATEX]") : QStringLiteral("日期:[DATE]"));
    f.addText(QRectF(140, 12, 50, 7), QStringLiteral("缴费方式:[MXX]"));

    report::FormGrid g;
    g.topLeft = QPointF(0, 21);
    g.headHeight = 7;
    g.rowHeight = 6.5;
    // Room below the rows for the totals and the signatures on the last page.
    g.rowsPerPage = 11;
    g.points = 10;
    const QStringList heads{QStringLiteral("月份"),     QStringLiteral("抄见读数"),   QStringLiteral("使用方量"),
                            QStringLiteral("单价(元)"), QStringLiteral("金额(元)"),   QStringLiteral("附加费(元)"),
                            QStringLiteral("滞纳金(元)"), QStringLiteral("小计(元)")};
    // The widths add up to 22 × 4 + 26 + 26 + 24 + 26 = 190, the full kWidth.
    const QList<double> widths{22, 22, 22, 22, 26, 26, 24, 26};
    // Column n prints the row's [CELLn], n = 1..8, matching Cell1..Cell8 of BuildReceiptRows; the
    // month column is centred and the numbers are right-aligned.
    for (int i = 0; i < heads.size(); ++i)
        g.columns.append({heads[i], QStringLiteral("[CELL%1]").arg(i + 1), widths[i], i == 0 ? kCentre : kRight});
    f.grid = g;

    // The texts added here carry the afterGrid flag, so they come after the bill rows rather than
    // at the page positions of the header texts.
    auto after = [&f](const QRectF &r, const QString &text, Qt::Alignment align, bool frame) {
        report::FormText &t = f.addText(r, text, 10.5, align);
        t.afterGrid = true;
        t.frame = frame;
    };
    // The framed totals line spans 138 + 52 = 190 mm. Its y values of 0 and 11 leave 3 mm between
    // this 8 mm box and the signature line below it.
    after(QRectF(0, 0, 138, 8), QStringLiteral("      合计：[moneyss]"), kLeft, true);
    after(QRectF(138, 0, 52, 8), QStringLiteral("￥[MYDy]"), kRight, true);
    after(QRectF(0, 11, 60, 7), QStringLiteral("抄表员:[worker]"), kLeft, false);
    after(QRectF(60, 11, 60, 7), QStringLiteral("收款员:[MANS]"), kLeft, false);
    after(QRectF(120, 11, 70, 7), QStringLiteral("  [[TITLEX]]"), kRight, false);
    return f;
}

report::ReportDocument ReceiptDocument(const ReceiptHeader &header, std::vector<QStringList> rows)
{
    // A non-empty PaymentTime switches the layout to [DATEX]. left(10) keeps the "yyyy-mm-dd" part
    // of a "yyyy-mm-dd hh:nn:ss" time, and a bare day passes through unchanged.
    const bool paymentDate = !header.PaymentTime.isEmpty();
    report::ReportDocument doc(ReceiptLayout(paymentDate), QStringLiteral("收款收据"));
    doc.setVariable(QStringLiteral("TITLEX"), header.UnitName);
    doc.setVariable(QStringLiteral("Mnum"), header.CustomerNum);
    doc.setVariable(QStringLiteral("mname"), header.CustomerName);
    doc.setVariable(QStringLiteral("MONEYSS"), MoneyToCapital(header.Amount));
    doc.setVariable(QStringLiteral("MANS"), header.Collector);
    doc.setVariable(QStringLiteral("worker"), header.Reader);
    doc.setVariable(QStringLiteral("MYDY"), header.Amount.toString());
    doc.setVariable(QStringLiteral("MXX"), header.PayType);
    if (paymentDate)
        doc.setVariable(QStringLiteral("dateX"), header.PaymentTime.left(10));
    // The rows are moved into the shared CellRows, so the caller's vector is consumed here.
    doc.setRows(std::make_shared<report::CellRows>(std::move(rows)));
    return doc;
}

bool PrintReceipt(const BillSheet &sheet, const ReceiptHeader &header)
{
    try {
        // An empty sheet yields no rows, and nothing is shown in that case.
        std::vector<QStringList> rows = BuildReceiptRows(sheet);
        if (rows.empty())
            return false;
        return report::show(ReceiptDocument(header, std::move(rows)));
    } catch (const std::exception &) {
        // A print that fails is dropped without a message.
        return false;
    }
}

// For example, a balance of 12.50 plus cash of 7.50 gives 20.00. The same sum feeds both MONEYSS
// and MYDY on the invoice.
Money InvoiceReceived(const InvoiceHeader &header)
{
    return header.Balance + header.Cash;
}

report::FormLayout InvoiceLayout()
{
    report::FormLayout f = halfSheet();
    f.addText(QRectF(0, 0, kWidth, 10), QStringLiteral("[[TITLEX]]"), 16, kCentre, true);
    f.addText(QRectF(0, 12, 130, 7), QStringLiteral("姓名:[Mname](户号:[mnum] )"));
    f.addText(QRectF(130, 12, 60, 7), QStringLiteral("日期:[DATE]"), 10.5, kRight);

    // The table: five columns, a head and five lines.
    const QList<double> widths{40, 30, 30, 40, 50};
    // The running edges are 0, 40, 70, 100, 140 and 190, so a cell of span s runs from xs[col] to
    // xs[col + s]; col + s must not exceed 5.
    QList<double> xs{0};
    for (double w : widths)
        xs.append(xs.last() + w);
    const double top = 21, rowH = 8;
    // Table row r starts at 21 + r × 8. For example, the due cell at row 4, col 1, span 4 covers x
    // 40..190, a width of 150 mm.
    auto cell = [&](int row, int col, int span, const QString &text, Qt::Alignment align) {
        const QRectF r(xs[col], top + row * rowH, xs[col + span] - xs[col], rowH);
        f.addText(r, text, 10.5, align).frame = true;
    };
    const QStringList heads{QStringLiteral("费用名称"), QStringLiteral("起方"), QStringLiteral("止方"),
                            QStringLiteral("数量"), QStringLiteral("金额(元)")};
    for (int c = 0; c < heads.size(); ++c)
        cell(0, c, 1, heads[c], kCentre);
    cell(1, 0, 1, QStringLiteral("自来水费"), kCentre);
    cell(1, 1, 1, QStringLiteral("[LONE]"), kRight);
    cell(1, 2, 1, QStringLiteral("[LNUMS]"), kRight);
    cell(1, 3, 1, QStringLiteral("[num]"), kRight);
    cell(1, 4, 1, QStringLiteral("[money]"), kRight);
    cell(2, 0, 1, QStringLiteral("附加费"), kCentre);
    // The surcharge and late-fee lines have no readings, so one empty framed cell covers both
    // reading columns.
    cell(2, 1, 2, QString(), kRight);
    cell(2, 3, 1, QStringLiteral("1"), kRight);
    cell(2, 4, 1, QStringLiteral("[other]"), kRight);
    cell(3, 0, 1, QStringLiteral("滞纳金"), kCentre);
    cell(3, 1, 2, QString(), kRight);
    cell(3, 3, 1, QStringLiteral("1"), kRight);
    cell(3, 4, 1, QStringLiteral("[ZNJ]"), kRight);
    cell(4, 0, 1, QStringLiteral("应收合计"), kCentre);
    cell(4, 1, 4, QStringLiteral("￥[MYDT]"), kRight);
    // The last line spans all five columns, from 0 to 190.
    cell(5, 0, 5, QStringLiteral("实收合计：[moneyss]"), kLeft);
    // The table's six lines end at 21 + 6 × 8 = 69, so the collector line starts 4 mm lower, at y
    // 73.
    f.addText(QRectF(120, top + 6 * rowH + 4, 70, 7), QStringLiteral("收款人:[MANS]"), 10.5, kLeft);
    return f;
}

report::ReportDocument InvoiceDocument(const BillSheet &sheet, const InvoiceHeader &header)
{
    // The "%8.2f" form pads the number to eight characters, and the same padded text appears
    // inside MONEYSS and as MYDY.
    const QString received = InvoiceReceived(header).toFixed2Padded();
    report::ReportDocument doc(InvoiceLayout(), QStringLiteral("发票"));
    doc.setVariable(QStringLiteral("TITLEX"), header.UnitName);
    doc.setVariable(QStringLiteral("Mnum"), header.CustomerNum);
    doc.setVariable(QStringLiteral("mname"), header.CustomerName);
    doc.setVariable(QStringLiteral("MONEYSS"), MoneyToCapital(InvoiceReceived(header)) + QStringLiteral("(")
                                                   + received + QStringLiteral("元)"));
    doc.setVariable(QStringLiteral("WINS"), header.Cash.toFixed1());
    doc.setVariable(QStringLiteral("KF"), header.Balance.toString());
    doc.setVariable(QStringLiteral("MANS"), header.Collector);
    doc.setVariable(QStringLiteral("MYDT"), sheet.Totals.Due.toString());
    doc.setVariable(QStringLiteral("MYDY"), received);
    // The readings come from the first bill's start and the last bill's end, which assumes the
    // bills are in order. An empty sheet leaves LNUMS and LONE unset; PrintInvoice never reaches
    // this with an empty sheet.
    if (!sheet.Bills.isEmpty()) {
        doc.setVariable(QStringLiteral("LNUMS"), QString::number(sheet.Bills.last().EndNum));
        doc.setVariable(QStringLiteral("LONE"), QString::number(sheet.Bills.first().StartNum));
    }
    doc.setVariable(QStringLiteral("money"), sheet.Totals.Water.toString());
    doc.setVariable(QStringLiteral("znj"), sheet.Totals.LateFee.toString());
    doc.setVariable(QStringLiteral("other"), sheet.Totals.Surcharge.toString());
    doc.setVariable(QStringLiteral("num"), QString::number(sheet.Totals.Volume));
    return doc;
}

bool PrintInvoice(const BillSheet &sheet, const InvoiceHeader &header)
{
    try {
        // A sheet without bills prints nothing and returns false.
        if (sheet.Bills.isEmpty())
            return false;
        return report::show(InvoiceDocument(sheet, header));
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace charging
