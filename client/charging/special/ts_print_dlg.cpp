/*
 * Builds the preview window for one special charge and the two printouts made from its Figures.
 * The constructor lays out a one-row list above four buttons. showEvent clears Confirmed on every
 * showing, so only a "确定" press during that showing sets it. invoice() and receipt() each lay out
 * an A5 landscape form with bracketed placeholders and fill them from figures through setVariable;
 * the receipt also feeds one grid row. The two print buttons hand these documents to report::show
 * and swallow any std::exception.
 */
#include "ts_print_dlg.h"

#include "client/charging/special/ts_money_dlg.h"

#include "client/foundation/report/capital.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TTS_PrintDlg::TTS_PrintDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TS_PrintDlg"));
    setWindowTitle(QStringLiteral("特殊情况收费清单"));
    // Ten columns in the order setRow's cells must follow. Each column has its own width, and the
    // numeric columns are right-aligned.
    ListView1 = new ReportList;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumns({{QStringLiteral("抄表日期"), 85},
                           {QStringLiteral("起方"), 60, Qt::AlignRight},
                           {QStringLiteral("止方"), 60, Qt::AlignRight},
                           {QStringLiteral("用水量"), 60, Qt::AlignRight},
                           {QStringLiteral("使用方量"), 65, Qt::AlignRight},
                           {QStringLiteral("单价"), 55, Qt::AlignRight},
                           {QStringLiteral("水费金额"), 75, Qt::AlignRight},
                           {QStringLiteral("附加费"), 65, Qt::AlignRight},
                           {QStringLiteral("滞纳金"), 65, Qt::AlignRight},
                           {QStringLiteral("小计(元)"), 80, Qt::AlignRight}});
    BitBtn1 = new QPushButton(QStringLiteral("打印发票"));
    BitBtn2 = new QPushButton(QStringLiteral("打印收据"));
    BitBtn3 = new QPushButton(QStringLiteral("确定"));
    BitBtn4 = new QPushButton(QStringLiteral("取消"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch();
    buttons->addWidget(BitBtn3);
    buttons->addWidget(BitBtn4);
    auto *v = new QVBoxLayout(this);
    v->addWidget(ListView1, 1);
    v->addLayout(buttons);
    resize(760, 200);

    connect(BitBtn1, &QPushButton::clicked, this, &TTS_PrintDlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TTS_PrintDlg::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TTS_PrintDlg::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TTS_PrintDlg::BitBtn4Click);
}

void TTS_PrintDlg::showEvent(QShowEvent *event)
{
    // Reset on each showing, so a confirmation left over from an earlier showing cannot count for
    // this one.
    Confirmed = false;
    QDialog::showEvent(event);
}

void TTS_PrintDlg::setRow(const QStringList &cells)
{
    // Clearing first keeps the list at exactly one row however often setRow is called.
    // BitBtn2Click tests that count.
    ListView1->clear();
    ListView1->addRow(cells);
}

namespace {

// The invoice's and the receipt's page: a half sheet across.
report::FormLayout halfSheet()
{
    report::FormLayout f;
    // The forms below use a width of 190, which is A5 landscape's 210 mm less these two 10 mm
    // margins.
    f.pageSize = QPageSize(QPageSize::A5);
    f.orientation = QPageLayout::Landscape;
    f.margins = QMarginsF(10, 10, 10, 10);
    return f;
}

QString totalInWords(const QString &total)
{
    // A total that does not parse falls back to a default Money instead of failing, so the words
    // never stop a print.
    return MoneyToCapital(Money::parse(total).value_or(Money()));
}

} // namespace

report::ReportDocument TTS_PrintDlg::invoice() const
{
    report::FormLayout f = halfSheet();
    const double w = 190;
    f.addText(QRectF(0, 4, 110, 7), QStringLiteral("开票单位:[[TITLEX]]"), 12, Qt::AlignLeft | Qt::AlignVCenter, true);
    f.addText(QRectF(110, 4, 80, 7), QStringLiteral("日期:[DATE]"), 10.5, Qt::AlignRight | Qt::AlignVCenter);
    f.addText(QRectF(0, 13, 110, 7), QStringLiteral("姓名:[Mname]                户号:[mnum]"));
    f.addText(QRectF(110, 13, 40, 7), QStringLiteral("起方 [LONE]"));
    f.addText(QRectF(150, 13, 40, 7), QStringLiteral("止方 [LNUMS]"));
    const double top = 22, row = 8;
    // Column edges of the three-column fee table: name 0–80, quantity 80–130, amount 130–190. Each
    // cell's width is the difference between neighbouring edges.
    const QList<double> cols{0, 80, 130, 190};
    const QList<QStringList> lines{
        {QStringLiteral("费用名称"), QStringLiteral("数量"), QStringLiteral("金额(元)")},
        {QStringLiteral("自来水费"), QStringLiteral("[num]"), QStringLiteral("[money]")},
        {QStringLiteral("附加费"), QStringLiteral("1"), QStringLiteral("[other]")},
        {QStringLiteral("滞纳金"), QStringLiteral("1"), QStringLiteral("[ZNJ]")},
        {QStringLiteral("应收合计"), QString(), QStringLiteral("￥[MYDT]")},
    };
    for (int r = 0; r < lines.size(); ++r) {
        for (int c = 0; c < 3; ++c) {
            // Every cell is framed. The header row alone passes true as the last argument and is
            // centred, the name column is centred, and quantity and amount are right-aligned. Row
            // r sits at top + r*row; e.g. the late-fee row, r = 3, starts at 22 + 24 = 46.
            auto &t = f.addText(QRectF(cols[c], top + r * row, cols[c + 1] - cols[c], row), lines[r][c], 10.5,
                                c == 0 || r == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter, r == 0);
            t.frame = true;
        }
    }
    // Five rows of 8 starting at 22 end at 62, so the lines below start at 65.
    const double below = top + lines.size() * row + 3;
    f.addText(QRectF(0, below, w, 8), QStringLiteral("实收合计：[moneyss]"), 11);
    f.addText(QRectF(0, below + 10, 95, 7), QStringLiteral("收款人:[MANS]"));

    report::ReportDocument doc(f, QStringLiteral("特殊情况收费发票"));
    const Figures &g = figures;
    doc.setVariable(QStringLiteral("TITLEX"), g.unitName);
    doc.setVariable(QStringLiteral("Mnum"), g.usernum);
    doc.setVariable(QStringLiteral("mname"), g.username);
    // The invoice's written total carries the figure as well, i.e. the words followed by "(" +
    // total + "元)". The receipt sets the words alone.
    doc.setVariable(QStringLiteral("MONEYSS"), totalInWords(g.total) + QStringLiteral("(") + g.total + QStringLiteral("元)"));
    doc.setVariable(QStringLiteral("MANS"), g.operatorName);
    doc.setVariable(QStringLiteral("MYDT"), g.total);
    doc.setVariable(QStringLiteral("MYDY"), g.total);
    doc.setVariable(QStringLiteral("LONE"), g.start);
    doc.setVariable(QStringLiteral("LNUMS"), g.end);
    doc.setVariable(QStringLiteral("num"), g.volume);
    doc.setVariable(QStringLiteral("money"), g.water);
    doc.setVariable(QStringLiteral("other"), g.surcharge);
    doc.setVariable(QStringLiteral("znj"), g.lateFee);
    return doc;
}

report::ReportDocument TTS_PrintDlg::receipt() const
{
    report::FormLayout f = halfSheet();
    const double w = 190;
    f.addText(QRectF(0, 0, w, 10), QStringLiteral("[TITLEX]收款收据"), 16, Qt::AlignCenter, true);
    f.addText(QRectF(0, 12, 110, 7), QStringLiteral("姓名:[Mname](户号:[mnum] )"));
    f.addText(QRectF(110, 12, 80, 7), QStringLiteral("缴费方式:[MXX]"), 10.5, Qt::AlignRight | Qt::AlignVCenter);
    const QStringList heads{QStringLiteral("月份"),     QStringLiteral("抄见读数"),   QStringLiteral("使用方量"),
                            QStringLiteral("单价(元)"), QStringLiteral("金额(元)"),   QStringLiteral("附加费(元)"),
                            QStringLiteral("滞纳金(元)"), QStringLiteral("小计(元)")};
    // The eight widths sum to 190, the full printable width.
    const QList<double> widths{22, 24, 22, 22, 25, 25, 25, 25};
    const double top = 21, row = 7;
    double x = 0;
    report::FormGrid grid;
    // The heads sit at 21 and the previous-reading row at 28, so the grid of bill rows starts at
    // 35. headHeight is 0 because the heads are drawn as fixed texts above the grid.
    grid.topLeft = QPointF(0, top + 2 * row);
    grid.headHeight = 0;
    grid.rowHeight = row;
    grid.points = 10;
    for (int c = 0; c < heads.size(); ++c) {
        f.addText(QRectF(x, top, widths[c], row), heads[c], 10, Qt::AlignCenter, true).frame = true;
        // The previous reading above the bill: its month and reading.
        const QString previous = c == 0 ? QStringLiteral("[OLDDATE]") : c == 1 ? QStringLiteral("[OLDNUM]") : QString();
        f.addText(QRectF(x, top + row, widths[c], row), previous, 10,
                  c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter).frame = true;
        // Each grid column's text is its own placeholder, [CELL1] to [CELL8], with the same width
        // and alignment as its header.
        grid.columns.append({QString(), QStringLiteral("[CELL%1]").arg(c + 1), widths[c],
                             c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter});
        x += widths[c];
    }
    f.grid = grid;
    auto after = [&f](const QRectF &r, const QString &text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        f.addText(r, text, 10.5, align).afterGrid = true;
    };
    after(QRectF(0, 2, 120, 7), QStringLiteral("合计：[moneyss]"));
    after(QRectF(120, 2, 70, 7), QStringLiteral("￥[MYDy]"), Qt::AlignRight | Qt::AlignVCenter);
    after(QRectF(0, 11, 60, 7), QStringLiteral("收款员:[MANS]"));
    after(QRectF(60, 11, 60, 7), QStringLiteral("抄表员:[worker]"));
    after(QRectF(120, 11, 70, 7), QStringLiteral("日期:[DATE]"), Qt::AlignRight | Qt::AlignVCenter);
    after(QRectF(0, 20, w, 7), QStringLiteral("[[TITLEX]]"), Qt::AlignRight | Qt::AlignVCenter);

    report::ReportDocument doc(f, QStringLiteral("特殊情况收费收据"));
    const Figures &g = figures;
    doc.setVariable(QStringLiteral("TITLEX"), g.unitName);
    doc.setVariable(QStringLiteral("Mnum"), g.usernum);
    doc.setVariable(QStringLiteral("mname"), g.username);
    doc.setVariable(QStringLiteral("MONEYSS"), totalInWords(g.total));
    doc.setVariable(QStringLiteral("MANS"), g.operatorName);
    doc.setVariable(QStringLiteral("worker"), g.reader);
    doc.setVariable(QStringLiteral("MYDY"), g.total);
    doc.setVariable(QStringLiteral("OLDNUM"), g.start);
    // The month on the previous-reading row is derived from the bill's reading date by
    // special::previousMonth.
    doc.setVariable(QStringLiteral("OLDDATE"), special::previousMonth(g.readDate));
    doc.setVariable(QStringLiteral("mxx"), g.paymentText);
    // The single grid row starts with the first seven characters of readDate, i.e. "yyyy-mm" from
    // "yyyy-mm-dd". After it come the end reading, billed volume, price and the money figures.
    doc.setRows(std::make_shared<report::CellRows>(std::vector<QStringList>{
        {g.readDate.left(7), g.end, g.volume, g.price, g.water, g.surcharge, g.lateFee, g.total}}));
    return doc;
}

void TTS_PrintDlg::BitBtn1Click()
{
    // Any std::exception from building or showing the invoice is dropped, and the dialog stays
    // open as it was.
    try {
        report::show(invoice());
    } catch (const std::exception &) {
        // Printing failures are not reported.
    }
}

void TTS_PrintDlg::BitBtn2Click()
{
    if (ListView1->count() == 0)
        return;
    try {
        report::show(receipt());
    } catch (const std::exception &) {
        // Printing failures are not reported.
    }
}

void TTS_PrintDlg::BitBtn3Click()
{
    // Set before accept(), so it is already true when the modal run returns to the caller.
    Confirmed = true;
    accept();
}

void TTS_PrintDlg::BitBtn4Click()
{
    // Confirmed stays false, as showEvent left it.
    reject();
}
