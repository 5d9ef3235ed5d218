// The shared report-style list: the wheel rule, the totals row kept last and
// skipped by the record navigation, columns changed one at a time.
#include "client/foundation/reportlist.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

// Five data rows U0..U4 and, when asked, the totals row.
void fill(ReportList &l, bool totals)
{
    // Two shown columns while each row carries three cells, so the third cell is stored but never
    // gets a view column; the totals row's first cell is left empty and its amount goes in the
    // second.
    l.setColumns({{QStringLiteral("用户户号"), 100, Qt::AlignLeft}, {QStringLiteral("金额"), 80, Qt::AlignRight}});
    std::vector<QStringList> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back({QStringLiteral("U%1").arg(i), QStringLiteral("%1.00").arg(i), QStringLiteral("hidden%1").arg(i)});
    l.addRows(std::move(rows));
    if (totals)
        l.setTotalsRow({QString(), QStringLiteral("10.00")});
}

// Sends one vertical wheel step to the list; in Qt's angle units 120 is one full notch, and a
// negative delta turns the wheel toward the user.
void wheel(ReportList &l, int delta)
{
    const QPointF pos(10, 10);
    // The point (10,10) serves as both the local and the global position, mapped through the
    // viewport so that the two agree.
    QWheelEvent e(pos, l.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // The event goes to the viewport, which is where a scroll area receives wheel events;
    // sendEvent is synchronous, so the selection has already moved when this returns.
    QApplication::sendEvent(l.viewport(), &e);
}

} // namespace

class TestReportList : public QObject {
    Q_OBJECT
private slots:
    void wheel_data();
    void wheel();
    void totalsRowStaysLast();
    void recordNavigation_data();
    void recordNavigation();
    void cellsAndColumns();
    void batch();
    void rewritesKeepTheRest();
    void activation();
};

void TestReportList::wheel_data()
{
    // -1 stands for no selection, passed straight to selectRow.
    QTest::addColumn<int>("start"); // -1: nothing selected
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("expected");
    QTest::newRow("toward the user: down one") << 1 << QList<int>{-120} << 2;
    QTest::newRow("away: up one") << 3 << QList<int>{120} << 2;
    QTest::newRow("one row per turn") << 0 << QList<int>{-120, -120, -120} << 3;
    QTest::newRow("nothing selected: nothing") << -1 << QList<int>{-120, 120} << -1;
    QTest::newRow("top row stays") << 0 << QList<int>{120} << 0;
    // The wheel can land on the totals row, as the arrow keys can; only the record navigation
    // skips it.
    QTest::newRow("onto the totals row, as the arrow") << 4 << QList<int>{-120} << 5;
    QTest::newRow("last row stays") << 5 << QList<int>{-120} << 5;
    // Three steps of -40 add up to -120, one full turn, so the selection moves down exactly one
    // row.
    QTest::newRow("fine steps add up to a turn") << 1 << QList<int>{-40, -40, -40} << 2;
    QTest::newRow("less than a turn does nothing") << 1 << QList<int>{-60} << 1;
    // Going -60 then +120: if the two were summed the total would be +60 and nothing would move.
    // Instead the pending -60 is dropped when the direction changes, and +120 moves the selection
    // up from row 2 to row 1.
    QTest::newRow("turning back starts afresh") << 2 << QList<int>{-60, 120} << 1;
}

void TestReportList::wheel()
{
    QFETCH(int, start);
    QFETCH(QList<int>, deltas);
    QFETCH(int, expected);
    ReportList l;
    fill(l, true);
    // Gives the viewport a real size so that the wheel point (10,10) lies inside it.
    l.resize(300, 300);
    l.selectRow(start);
    for (int d : deltas)
        ::wheel(l, d);
    QCOMPARE(l.currentRow(), expected);
}

void TestReportList::totalsRowStaysLast()
{
    ReportList l;
    fill(l, true);
    // count() includes the totals row; dataRowCount() leaves it out.
    QCOMPARE(l.count(), 6);
    QCOMPARE(l.totalsRow(), 5);
    QCOMPARE(l.dataRowCount(), 5);
    QVERIFY(l.isTotalsRow(5));
    QVERIFY(!l.isTotalsRow(4));
    const QModelIndex t = l.model()->index(5, 1);
    // Only the totals row gets a foreground brush, red in its amount column; data rows return no
    // ForegroundRole value at all.
    QCOMPARE(l.model()->data(t, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    QVERIFY(!l.model()->data(l.model()->index(4, 1), Qt::ForegroundRole).isValid());

    // Rows added later go in before it, one or many.
    QCOMPARE(l.addRow({QStringLiteral("U5")}), 5);
    l.addRows({{QStringLiteral("U6")}, {QStringLiteral("U7")}});
    QCOMPARE(l.count(), 9);
    QCOMPARE(l.caption(7), QStringLiteral("U7"));
    QCOMPARE(l.totalsRow(), 8);
    // A new total replaces the old one.
    QCOMPARE(l.setTotalsRow({QStringLiteral("ignored"), QStringLiteral("28.00")}), 8);
    QCOMPARE(l.count(), 9);
    QCOMPARE(l.caption(8), QStringLiteral("合计:"));
    QCOMPARE(l.subItem(8, 0), QStringLiteral("28.00"));
    // Without a totals row, rows are simply appended.
    ReportList plain;
    fill(plain, false);
    // -1 means there is no totals row.
    QCOMPARE(plain.totalsRow(), -1);
    QCOMPARE(plain.addRow({QStringLiteral("U5")}), 5);
    // Row operations do not see the totals row as a record.
    l.selectRow(8);
    QCOMPARE(l.currentRow(), 8);
    // The totals row can be the current row, yet it never counts as a selected record.
    QCOMPARE(l.selectedDataRow(), -1);
    l.selectRow(2);
    QCOMPARE(l.selectedDataRow(), 2);
}

void TestReportList::recordNavigation_data()
{
    QTest::addColumn<bool>("totals");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("move");
    QTest::addColumn<int>("result");   // what the move returns
    QTest::addColumn<int>("selected"); // the selection afterwards
    // Every case runs with and without a totals row and expects the same numbers, which shows the
    // totals row is never a target of a move.
    for (bool totals : {true, false}) {
        const char *t = totals ? "with totals" : "plain";
        QTest::addRow("%s: last", t) << totals << 1 << "last" << 4 << 4;
        QTest::addRow("%s: first", t) << totals << 3 << "first" << 0 << 0;
        QTest::addRow("%s: next", t) << totals << 1 << "next" << 2 << 2;
        // A move that cannot happen returns -1 and leaves the selection where it was.
        QTest::addRow("%s: next on the last record stays", t) << totals << 4 << "next" << -1 << 4;
        QTest::addRow("%s: prior", t) << totals << 2 << "prior" << 1 << 1;
        QTest::addRow("%s: prior on the first stays", t) << totals << 0 << "prior" << -1 << 0;
        QTest::addRow("%s: next without selection", t) << totals << -1 << "next" << -1 << -1;
    }
    // From the totals row, prior steps back to the last record, while next has nowhere to go.
    QTest::newRow("prior from the totals row") << true << 5 << "prior" << 4 << 4;
    QTest::newRow("next from the totals row") << true << 5 << "next" << -1 << 5;
}

void TestReportList::recordNavigation()
{
    QFETCH(bool, totals);
    QFETCH(int, start);
    QFETCH(QString, move);
    QFETCH(int, result);
    QFETCH(int, selected);
    ReportList l;
    fill(l, totals);
    l.selectRow(start);
    // Starts at -2 so that it cannot be mistaken for the -1 a failed move returns.
    int got = -2;
    if (move == QLatin1String("first")) got = l.moveFirst();
    else if (move == QLatin1String("prior")) got = l.movePrior();
    else if (move == QLatin1String("next")) got = l.moveNext();
    else got = l.moveLast();
    QCOMPARE(got, result);
    QCOMPARE(l.currentRow(), selected);
}

void TestReportList::cellsAndColumns()
{
    ReportList l;
    fill(l, false);
    QCOMPARE(l.columnCountShown(), 2);
    QCOMPARE(l.cell(2, 2), QStringLiteral("hidden2")); // a hidden cell
    QCOMPARE(l.subItem(2, 1), QStringLiteral("hidden2"));
    // Reading past the end of a row gives an empty string rather than failing.
    QCOMPARE(l.cell(2, 7), QString());
    // Writing to cell 5 extends row 2 to six cells, indices 0 to 5; the model still shows only the
    // two declared columns.
    l.setCell(2, 5, QStringLiteral("x"));
    QCOMPARE(l.rowCells(2).size(), 6);
    QCOMPARE(l.model()->columnCount(), 2);

    // Replacing one column updates its title, its width and its alignment everywhere: in column(),
    // in the view's width and in the model's header and cell data.
    l.setColumn(1, {QStringLiteral("用户余额(元)"), 120, Qt::AlignRight});
    QCOMPARE(l.column(1).title, QStringLiteral("用户余额(元)"));
    QCOMPARE(l.column(1).width, 120);
    QCOMPARE(l.columnWidth(1), 120);
    QCOMPARE(l.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("用户余额(元)"));
    const int align = l.model()->data(l.model()->index(0, 1), Qt::TextAlignmentRole).toInt();
    QVERIFY(align & Qt::AlignRight);

    // The callback decides each row's text color; an invalid QColor means no color is set, so
    // index(2,0) below has no ForegroundRole value.
    l.setRowColor([](const ReportListModel &m, int row) {
        return m.cellView(row, 0) == QLatin1String("U3") ? QColor(Qt::green) : QColor();
    });
    QCOMPARE(l.model()->data(l.model()->index(3, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::green));
    QVERIFY(!l.model()->data(l.model()->index(2, 0), Qt::ForegroundRole).isValid());

    // The selection is drawn the same with or without the focus.
    QCOMPARE(l.palette().color(QPalette::Inactive, QPalette::Highlight),
             l.palette().color(QPalette::Active, QPalette::Highlight));

    // clear() reports the loss of the selection too, with currentRowChanged(-1).
    QSignalSpy changed(&l, &ReportList::currentRowChanged);
    l.selectRow(3);
    QCOMPARE(changed.last().at(0).toInt(), 3);
    l.clear();
    QCOMPARE(l.count(), 0);
    QCOMPARE(l.currentRow(), -1);
    QCOMPARE(changed.last().at(0).toInt(), -1);
}

void TestReportList::batch()
{
    ReportList l;
    fill(l, true);
    {
        // The batch holds rows back until it is destroyed at the end of this block; they are then
        // inserted before the totals row. add() takes a whole row at once, while cell() and
        // endRow() build a row one cell at a time.
        ReportListBatch b(l);
        b.add({QStringLiteral("A"), QString(), QStringLiteral("a2")});
        b.cell(u"B");
        b.cell(u"b1");
        b.endRow();
        b.cell(u"C"); // closed by the batch itself
        QCOMPARE(l.count(), 6); // nothing shows before the commit
    }
    QCOMPARE(l.count(), 9);
    QCOMPARE(l.totalsRow(), 8);
    // An empty QString is kept as a real cell, so row 5 has three cells.
    QCOMPARE(l.rowCells(5), (QStringList{"A", "", "a2"}));
    QCOMPARE(l.rowCells(6), (QStringList{"B", "b1"}));
    QCOMPARE(l.rowCells(7), QStringList{"C"});
    QCOMPARE(l.listModel()->cellCount(5), 3);
    QCOMPARE(l.model()->data(l.model()->index(6, 1)).toString(), QStringLiteral("b1"));
    // Rows before the batch are untouched.
    QCOMPARE(l.rowCells(4), (QStringList{"U4", "4.00", "hidden4"}));

    // An empty list, many rows: all there, in order.
    ReportList big;
    {
        ReportListBatch b(big);
        for (int i = 0; i < 20000; ++i) {
            b.cell(QString::number(i));
            b.cell(QStringLiteral("名称%1").arg(i));
            b.endRow();
        }
    }
    QCOMPARE(big.count(), 20000);
    QCOMPARE(big.caption(19999), QStringLiteral("19999"));
    QCOMPARE(big.subItem(12345, 0), QStringLiteral("名称12345"));

    // Cells of many lengths, the text buffer growing inside open rows again
    // and again, whole rows added in between: every cell of every row reads
    // back as it went in.
    const auto cellText = [](int row, int k) {
        // Lengths vary from 0 to 60 characters, and each k uses a different character. For
        // example, row 1 with k = 2 gives (7+26)%61 = 33 characters followed by "1".
        return QString((row * 7 + k * 13) % 61, QChar(u'甲' + k)) + QString::number(row);
    };
    ReportList grown;
    {
        ReportListBatch b(grown);
        for (int i = 0; i < 4000; ++i) {
            // Rows 499, 999 and every 500th row after them are added whole with two cells, between
            // rows that were built cell by cell.
            if (i % 500 == 499) {
                b.add({cellText(i, 0), cellText(i, 1)});
                continue;
            }
            for (int k = 0; k < 6; ++k)
                b.cell(cellText(i, k));
            b.endRow();
        }
        b.cell(u"open"); // closed and shown when the batch goes
    }
    // 4000 rows, plus the row left open at 251 that the batch closes when it ends.
    QCOMPARE(grown.count(), 4001);
    for (int i = 0; i < 4000; ++i) {
        const int cells = i % 500 == 499 ? 2 : 6;
        QCOMPARE(grown.listModel()->cellCount(i), cells);
        for (int k = 0; k < cells; ++k)
            QCOMPARE(grown.cell(i, k), cellText(i, k));
    }
    QCOMPARE(grown.rowCells(4000), QStringList{"open"});
}

void TestReportList::rewritesKeepTheRest()
{
    // Rows rewritten over and over, with long texts, until the list tidies
    // its storage: every other row reads as before.
    ReportList l;
    fill(l, true);
    // Each rewrite is about 300000 characters, so eight rounds of rewrites put a large amount of
    // replaced text into storage.
    const QString longText(300000, QChar(u'水'));
    for (int i = 0; i < 8; ++i) {
        l.setCell(2, 1, longText + QString::number(i));
        l.setRowCells(3, {QStringLiteral("U3"), longText, QStringLiteral("x%1").arg(i)});
    }
    // Removing row 0 moves every later row up by one: the old row 2 becomes row 1, and the totals
    // row becomes row 4.
    l.removeRow(0);
    QCOMPARE(l.count(), 5);
    QCOMPARE(l.rowCells(0), (QStringList{"U1", "1.00", "hidden1"}));
    // Reads cell 1 of the old row 2, which holds the last value written, ending in 7.
    QCOMPARE(l.subItem(1, 0), longText + QStringLiteral("7"));
    QCOMPARE(l.cell(1, 2), QStringLiteral("hidden2"));
    QCOMPARE(l.rowCells(2), (QStringList{"U3", longText, "x7"}));
    QCOMPARE(l.rowCells(3), (QStringList{"U4", "4.00", "hidden4"}));
    QCOMPARE(l.caption(4), QStringLiteral("合计:"));
    QCOMPARE(l.subItem(4, 0), QStringLiteral("10.00"));
    // A row can also be inserted at the front, and it pushes the rest down.
    l.insertRow(0, {QStringLiteral("U0")});
    QCOMPARE(l.caption(0), QStringLiteral("U0"));
    QCOMPARE(l.caption(1), QStringLiteral("U1"));
}

void TestReportList::activation()
{
    ReportList l;
    fill(l, false);
    QSignalSpy activated(&l, &ReportList::rowActivated);
    // Return with no row selected emits nothing; with row 2 selected it emits rowActivated(2)
    // exactly once.
    QTest::keyClick(&l, Qt::Key_Return); // nothing selected
    QCOMPARE(activated.size(), 0);
    l.selectRow(2);
    QTest::keyClick(&l, Qt::Key_Return);
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated[0][0].toInt(), 2);
}

QTEST_MAIN(TestReportList)
#include "test_reportlist.moc"
