/*
 * Builds the five statistics reports and their layouts. columnSet gives each report code its
 * captions, widths and alignments, and applyColumnSet writes them into a ReportList. Each report
 * function first turns its dates or year into text and checks it, throwing std::invalid_argument
 * before any query. It then calls a database function, formats every row as cells with Money and
 * rate text, and appends a totals row. exportFormat, printName, printLayout and printVariables
 * describe export and printing; printVariables fills the placeholders that printLayout puts in the
 * headings.
 */
#include "statistics_reports.h"

#include "client/foundation/reportlist.h"

#include <stdexcept>

namespace statistics {

namespace {

// Every caption and SQL text below is a UTF-8 literal and goes through this to become a QString.
QString S(const char *utf8) { return QString::fromUtf8(utf8); }

// First cell of every totals row, the same text ReportList uses for its totals caption.
const QString kTotals = ReportList::kTotalsCaption;

// Ten cells: the ones given, then empty ones.
QStringList tenCells(QStringList cells)
{
    // Only pads. A list that already has kColumns cells is returned unchanged; the nine cells of a
    // collection row get one empty cell.
    while (cells.size() < kColumns)
        cells << QString();
    return cells;
}

QString num(qint64 n) { return QString::number(n); }

// An argument that cannot be sent stops the report before any call.
const QString &checked(const QString &arg, const char *what)
{
    // dayArg, monthArg and yearArg return an empty string for input they cannot send, so an empty
    // argument throws with the argument's name. The page's runReport then leaves the list empty.
    if (arg.isEmpty())
        throw std::invalid_argument(what);
    return arg;
}

} // namespace

QString ledgerViewCaption(LedgerView view)
{
    // Any view other than Charges gets the water-volume caption.
    return view == LedgerView::Charges ? S("按月实际收费统计") : S("按月实际用水量统计");
}

ColumnSet columnSet(int code, LedgerView view)
{
    // These codes are mapped to left, centre and right by SetListColAligns, applyColumnSet and
    // printLayout. The eight aligns cover columns 1 to 8, and the optional fourth member (align9)
    // covers column 9.
    constexpr int L = -1, C = 0, R = 1;
    switch (code) {
    case kUsers:
        // Empty captions with width 0 fill the unused tail of the ten columns.
        return {{S("工号"), S("抄表员"), S("统计时段"), S("新增用户"), S("分类总户数"), S("水厂总户数"),
                 S("分类/水厂户数比例"), {}, {}, {}},
                {80, 100, 180, 70, 90, 90, 140, 0, 0, 0},
                {L, L, R, R, R, R, R, R}};
    case kReadings:
        return {{S("统计月份"), S("工号"), S("抄表员"), S("当前总户数"), S("应抄户数"), S("已抄户数"),
                 S("未抄户数"), S("抄表率"), {}, {}},
                {70, 80, 80, 100, 100, 100, 100, 95, 0, 0},
                {C, C, R, R, R, R, R, R}};
    case kCollection:
        return {{S("收费日期"), S("工号"), S("收款人"), S("收费方式"), S("水费(元)"), S("附加费(元)"),
                 S("滞纳金(元)"), S("实收合计(元)"), S("用水量(方)"), {}},
                {110, 80, 80, 80, 100, 100, 100, 100, 100, 0},
                {C, C, R, R, R, R, R, R}};
    case kCash:
        return {{S("收费日期"), S("工号"), S("收款人"), S("窗口收费户数"), S("窗口收费金额"), S("预存收费户数"),
                 S("预存收费金额"), S("预存退费户数"), S("预存退费金额"), S("小计(元)")},
                {80, 80, 80, 100, 100, 100, 100, 100, 100, 100},
                {C, C, R, R, R, R, R, R},
                R}; // "小计(元)" is an amount like the others
    case kLedger:
        // The two ledger views share columns 0 to 3 and 8. Charges shows the payment channels and
        // a subtotal; the volume view shows billed, received and unpaid fees and a price per cubic
        // metre.
        if (view == LedgerView::Charges)
            return {{S("报表月份"), S("抄表用量"), S("已收用量"), S("未收用量"), S("窗口收费金额"),
                     S("预存扣款金额"), S("银行代扣金额"), S("小计(元)"), S(" 收费率%"), {}},
                    {110, 80, 80, 80, 100, 100, 100, 100, 100, 0},
                    {R, R, R, R, R, R, R, R}};
        return {{S("报表月份"), S("抄表用量"), S("已收用量"), S("未收用量"), S("应收水费(元)"),
                 S("实收水费(元)"), S("未收水费(元)"), S("每方均价(元)"), S(" 收费率%"), {}},
                {110, 80, 80, 80, 100, 100, 100, 100, 100, 0},
                {R, R, R, R, R, R, R, R}};
    default:
        // An unknown code gets a value-initialised set.
        return {};
    }
}

void SetListColCaptions(ReportList &list, const Captions &captions)
{
    for (int k = 0; k < kColumns; ++k) {
        ReportColumn c = list.column(k);
        c.title = captions[size_t(k)];
        // Column 0 is forced left whatever the set says, which is why aligns starts at column 1.
        if (k == 0)
            c.align = Qt::AlignLeft;
        list.setColumn(k, c);
    }
}

void SetListColWidths(ReportList &list, const Widths &widths)
{
    for (int k = 0; k < kColumns; ++k) {
        ReportColumn c = list.column(k);
        c.width = widths[size_t(k)];
        list.setColumn(k, c);
    }
}

void SetListColAligns(ReportList &list, const Aligns &aligns)
{
    // aligns[k - 1] belongs to column k. A value outside -1 to 1 skips setColumn and keeps the
    // column's current alignment.
    for (int k = 1; k <= 8; ++k) {
        ReportColumn c = list.column(k);
        switch (aligns[size_t(k - 1)]) {
        case -1: c.align = Qt::AlignLeft; break;
        case 0: c.align = Qt::AlignHCenter; break;
        case 1: c.align = Qt::AlignRight; break;
        default: continue;
        }
        list.setColumn(k, c);
    }
}

void applyColumnSet(ReportList &list, const ColumnSet &set)
{
    SetListColCaptions(list, set.captions);
    SetListColWidths(list, set.widths);
    SetListColAligns(list, set.aligns);
    // Only a set whose align9 lies in -1 to 1 touches column 9. Among the sets above, only the
    // cash set gives one, to right-align "小计(元)".
    if (set.align9 >= -1 && set.align9 <= 1) {
        ReportColumn c = list.column(9);
        c.align = set.align9 < 0 ? Qt::AlignLeft : set.align9 == 0 ? Qt::AlignHCenter : Qt::AlignRight;
        list.setColumn(9, c);
    }
}

QStringList userGroupings()
{
    // The index in this list is the grouping number that userRows sends to tj_user and that
    // userGroupingCaptions switches on.
    return {S("按抄表员"), S("按街道"), S("按水价类别"), S("按用户状态"), S("按收费方式")};
}

std::pair<QString, QString> userGroupingCaptions(int grouping)
{
    // Gives the captions of columns 0 and 1 for that grouping; an out-of-range grouping gives two
    // empty strings.
    switch (grouping) {
    case 0: return {S("工号"), S("抄表员")};
    case 1: return {S("编号"), S("街道名称")};
    case 2: return {S("编号"), S("水价分类")};
    case 3: return {S("编号"), S("用户状态")};
    case 4: return {S("编号"), S("收费方式")};
    default: return {};
    }
}

QString rateText(qint64 part, qint64 whole)
{
    // A zero whole gives "0.00%" instead of dividing. Otherwise 100 is scaled by part/whole
    // through Money, so 45 read of 60 due gives 75.
    if (whole == 0)
        return S("0.00%");
    return Money::scaled(Money::fromYuan(100), part, whole).toString() + u'%';
}

QString ledgerRateText(qint64 paid, qint64 billed)
{
    // Equal values give "100%", even when both are zero, where rateText would give "0.00%".
    if (paid == billed)
        return S("100%");
    return rateText(paid, billed);
}

QString pricePerM3Text(Money fee, qint64 volume)
{
    // A zero volume avoids the division. Otherwise the fee is divided by the volume: 300 over 120
    // cubic metres gives 2.5.
    if (volume == 0)
        return S("0.00");
    return Money::scaled(fee, 1, volume).toString();
}

QString dayArg(const QDate &date)
{
    // Requiring a valid date with a four-digit year keeps the text at yyyy-MM-dd, so monthArg's
    // left(7) is exactly yyyy-MM. Anything else is empty and fails checked.
    return date.isValid() && date.year() >= 1000 && date.year() <= 9999 ? date.toString(S("yyyy-MM-dd")) : QString();
}

QString monthArg(const QDate &date)
{
    return dayArg(date).left(7);
}

QString yearArg(int year)
{
    // Uses the same four-digit rule as dayArg; 0 and other years outside it give an empty string.
    return year >= 1000 && year <= 9999 ? QString::number(year) : QString();
}

QString periodCaption(const QDate &date, Period period)
{
    switch (period) {
    case Period::Day: return S("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
    case Period::Month: return S("%1年%2月").arg(date.year()).arg(date.month());
    case Period::Year: return S("%1年").arg(date.year());
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

// ---- reports ------------------------------------------------------------------

ReportRows userRows(const Database &db, const QDate &from, const QDate &to, int grouping)
{
    // Both dates are checked before the grouping and before any query. Whether from comes before
    // to is not checked.
    const QString f = checked(dayArg(from), "from-date");
    const QString t = checked(dayArg(to), "to-date");
    if (grouping < 0 || grouping > 4)
        throw std::invalid_argument("grouping");
    // The same period text fills the third cell of every row.
    const QString period = f + S(" 至 ") + t;
    ReportRows rows;
    for (const Row &r : db.query(S("select id, name, dcn, vcn, acn from tj_user(?, ?, ?)"), {f, t, grouping})) {
        // vcn is the group's households (分类总户数) and acn the total (水厂总户数), so a group of 30 in 120
        // shows 25 as its share.
        const qint64 vcn = r.integer(S("vcn"));
        const qint64 acn = r.integer(S("acn"));
        rows.push_back(tenCells({r.text(S("id")), r.text(S("name")), period, r.text(S("dcn")), num(vcn), num(acn),
                                 rateText(vcn, acn)}));
    }
    return rows;
}

namespace {

// The rows of tj_cb or tj_cb2, and their sums.
struct ReadingSums {
    // Summed by readingRows. Only readingMonthRows uses the sums, for its totals row.
    qint64 all = 0, due = 0, read = 0;
};

ReportRows readingRows(const Database &db, const QString &sql, const QVariantList &args, ReadingSums &sums)
{
    ReportRows rows;
    for (const Row &r : db.query(sql, args)) {
        // Per the captions, bxcn is the current households, axcn those due and cxcn those read;
        // unread is due - read, and the rate is read over due.
        const qint64 all = r.integer(S("bxcn"));
        const qint64 due = r.integer(S("axcn"));
        const qint64 read = r.integer(S("cxcn"));
        sums.all += all;
        sums.due += due;
        sums.read += read;
        rows.push_back(tenCells({r.text(S("dtx")), r.text(S("tid")), r.text(S("wname")), num(all), num(due), num(read),
                                 num(due - read), rateText(read, due)}));
    }
    return rows;
}

} // namespace

ReportRows readingMonthRows(const Database &db, const QDate &month)
{
    const QString m = checked(monthArg(month), "month");
    ReadingSums sums;
    ReportRows rows = readingRows(db, S("select dtx, tid, wname, bxcn, axcn, cxcn from tj_cb(?)"), {m}, sums);
    // The totals row is added only when there are rows.
    if (!rows.empty())
        rows.push_back(tenCells({kTotals, {}, {}, num(sums.all), num(sums.due), num(sums.read),
                                 num(sums.due - sums.read), rateText(sums.read, sums.due)}));
    return rows;
}

ReportRows readingYearRows(const Database &db, int year, const QString &reader)
{
    const QString y = checked(yearArg(year), "year");
    ReadingSums sums;
    // The reader is sent unchecked, and the sums are discarded, so the yearly report has no totals
    // row.
    return readingRows(db, S("select dtx, tid, wname, bxcn, axcn, cxcn from tj_cb2(?, ?)"), {y, reader}, sums);
}

ReportRows collectionRows(const Database &db, const QDate &date, Period period)
{
    const QString d = checked(dayArg(date), "date");
    // tj_money gets d with a length of 10, 7 or 4, which matches the day, month or year prefix of
    // d's yyyy-MM-dd form.
    const int length = period == Period::Day ? 10 : period == Period::Month ? 7 : 4;
    // Every row's first cell is this one period caption, not a value from the database.
    const QString caption = periodCaption(date, period);
    Money water, surcharge, lateFee, received;
    qint64 volume = 0;
    ReportRows rows;
    for (const Row &r : db.query(S("select mnum, man, tp, wmn, omn, znj, allmn, vol from tj_money(?, ?)"),
                                 {d, length})) {
        const Money w = r.money(S("wmn")), s = r.money(S("omn")), l = r.money(S("znj")), a = r.money(S("allmn"));
        const qint64 v = r.integer(S("vol"));
        water += w;
        surcharge += s;
        lateFee += l;
        received += a;
        volume += v;
        rows.push_back(tenCells({caption, r.text(S("mnum")), r.text(S("man")), r.text(S("tp")), w.toString(),
                                 s.toString(), l.toString(), a.toString(), num(v)}));
    }
    // The totals row is appended even when the query gives nothing, so an empty result shows one
    // row of zero sums.
    rows.push_back(tenCells({kTotals, {}, {}, {}, water.toString(), surcharge.toString(), lateFee.toString(),
                             received.toString(), num(volume)}));
    return rows;
}

namespace {

// Money paid out, shown with a minus; nothing paid out is "0.00".
QString paidOut(Money amount)
{
    // The isZero test keeps a zero amount from showing as "-0.00".
    return amount.isZero() ? amount.toString() : u'-' + amount.toString();
}

} // namespace

ReportRows cashRows(const Database &db, const QDate &date, Period period)
{
    QString sql;
    QString arg;
    // The day report is queried with the month of date, and the month and year reports with its
    // year.
    switch (period) {
    case Period::Day:
        sql = S("tj_daymoney");
        arg = checked(monthArg(date), "month");
        break;
    case Period::Month:
        sql = S("tj_monmoney");
        // An invalid date becomes year 0, which yearArg rejects, so checked throws.
        arg = checked(yearArg(date.isValid() ? date.year() : 0), "year");
        break;
    case Period::Year:
        sql = S("tj_yearmoney");
        arg = checked(yearArg(date.isValid() ? date.year() : 0), "year");
        break;
    }
    qint64 counter = 0, deposits = 0, refunds = 0;
    Money cash, deposited, refunded;
    ReportRows rows;
    // Only the three fixed function names set in the switch are joined into the statement.
    for (const Row &r : db.query(S("select tt, mnum, mname, wnums, wmoneys, innums, inmoneys, outnums, outmoneys from ")
                                     + sql + S("(?)"),
                                 {arg})) {
        const Money w = r.money(S("wmoneys")), in = r.money(S("inmoneys")), out = r.money(S("outmoneys"));
        counter += r.integer(S("wnums"));
        deposits += r.integer(S("innums"));
        refunds += r.integer(S("outnums"));
        cash += w;
        deposited += in;
        refunded += out;
        // All ten cells are given here, so tenCells is not needed. The subtotal is window cash
        // plus deposits minus refunds: 500 + 200 - 50 = 650.
        rows.push_back({r.text(S("tt")), r.text(S("mnum")), r.text(S("mname")), r.text(S("wnums")), w.toString(),
                        r.text(S("innums")), in.toString(), r.text(S("outnums")), paidOut(out),
                        (w + in - out).toString()});
    }
    // Like the collection report, this always appends a totals row.
    rows.push_back({kTotals, {}, {}, num(counter), cash.toString(), num(deposits), deposited.toString(), num(refunds),
                    paidOut(refunded), (cash + deposited - refunded).toString()});
    return rows;
}

ReportRows ledgerRows(const Database &db, int year, LedgerView view)
{
    const QString y = checked(yearArg(year), "year");
    // The volume view's function has no m4. It stays a zero Money and is not shown; column 8 shows
    // m1 per cubic metre of um3 instead.
    const bool charges = view == LedgerView::Charges;
    const QString sql = charges ? S("select dts, um3, um1, um2, m1, m2, m3, m4 from tj_yearall(?)")
                                : S("select dts, um3, um1, um2, m1, m2, m3 from tj_yearall2(?)");
    qint64 billed = 0, paid = 0, unpaid = 0;
    Money s1, s2, s3, s4;
    ReportRows rows;
    for (const Row &r : db.query(sql, {y})) {
        // Per the captions, um3 is the read volume, um1 the paid volume and um2 the unpaid volume.
        // The rate is um1 over um3.
        const qint64 um3 = r.integer(S("um3")), um1 = r.integer(S("um1")), um2 = r.integer(S("um2"));
        const Money m1 = r.money(S("m1")), m2 = r.money(S("m2")), m3 = r.money(S("m3"));
        const Money m4 = charges ? r.money(S("m4")) : Money();
        billed += um3;
        paid += um1;
        unpaid += um2;
        s1 += m1;
        s2 += m2;
        s3 += m3;
        s4 += m4;
        rows.push_back(tenCells({r.text(S("dts")), num(um3), num(um1), num(um2), m1.toString(), m2.toString(),
                                 m3.toString(), charges ? m4.toString() : pricePerM3Text(m1, um3),
                                 ledgerRateText(um1, um3)}));
    }
    // The totals price is the summed fee over the summed volume, not an average of the monthly
    // prices.
    rows.push_back(tenCells({kTotals, num(billed), num(paid), num(unpaid), s1.toString(), s2.toString(), s3.toString(),
                             charges ? s4.toString() : pricePerM3Text(s1, billed), ledgerRateText(paid, billed)}));
    return rows;
}

// ---- export and print -----------------------------------------------------------

ExportFormat exportFormat(int code)
{
    // One pair of ten-character strings for each report code; an unknown code gives an empty pair.
    switch (code) {
    case kUsers: return {S("0170003020"), S("1010000000")};
    case kReadings: return {S("0000000000"), S("1100000000")};
    case kCollection: return {S("1000333330"), S("1100000000")};
    case kCash: return {S("1003333303"), S("1100000000")};
    case kLedger: return {S("1111111110"), S("1000000000")};
    default: return {};
    }
}

QString printName(int code)
{
    switch (code) {
    case kUsers: return S("用户统计表");
    case kReadings: return S("抄表统计");
    case kCollection: return S("水费扣款统计");
    case kCash: return S("现金收费统计");
    case kLedger: return S("收费台账统计");
    default: return {};
    }
}

report::ListLayout printLayout(int code)
{
    report::ListLayout l;
    // Bracketed tokens are placeholders for printing; printVariables supplies the X, C, DATES and
    // TEXTSS ones.
    l.footer = S("第 [ PAGE#] 页");
    l.headerLines = {S("打印日期:[DATE]")};
    QStringList heads;
    const ColumnSet set = columnSet(code);
    switch (code) {
    case kUsers:
        l.title = S("[TITLEX]用户统计表");
        // The user columns are headed [X1] to [X7] because the grouping changes the captions of
        // columns 0 and 1.
        for (int k = 1; k <= 7; ++k)
            heads << S("[X%1]").arg(k);
        break;
    case kReadings:
        l.title = S("[TITLEX]抄表统计");
        heads = {S("统计月份"), S("工号"), S("抄表员"), S("当前总户数"), S("应抄户数"), S("已抄户数"), S("未抄户数"),
                 S("抄表率")};
        break;
    case kCollection:
        l.title = S("[TITLEX]水费扣款统计");
        l.orientation = QPageLayout::Landscape;
        heads = {S("收费日期"), S("工号"), S("收款人"), S("收费方式"), S("水费(元)"), S("附加费(元)"),
                 S("滞纳金(元)"), S("实收合计(元)"), S("水量(方)")};
        break;
    case kCash:
        l.title = S("[TITLEX]现金收费统计");
        l.orientation = QPageLayout::Landscape;
        for (const QString &c : set.captions)
            heads << c;
        break;
    case kLedger:
        l.title = S("[TITLEX]（[DATES]年）收费台账统计");
        l.orientation = QPageLayout::Landscape;
        l.headerLines = {S("统计方式：[TEXTSS]"), S("打印日期:[DATE]")};
        // The ledger columns are headed [C1] to [C9] because the view changes the captions.
        for (int k = 1; k <= 9; ++k)
            heads << S("[C%1]").arg(k);
        break;
    default:
        return l;
    }
    for (int k = 0; k < heads.size(); ++k) {
        // Column 0 is left-aligned. Column k takes aligns[k - 1], with the index capped at 7, so
        // the cash report's tenth column takes column 8's alignment, not align9.
        const int align = k == 0 ? -1 : set.aligns[size_t(qMin(k, 8) - 1)];
        const Qt::Alignment a = align < 0 ? Qt::AlignLeft : align == 0 ? Qt::AlignHCenter : Qt::AlignRight;
        // A zero width is printed at 80.
        const int width = set.widths[size_t(k)] > 0 ? set.widths[size_t(k)] : 80;
        l.columns << report::PrintColumn{heads[k], S("[CELL%1]").arg(k + 1), double(width), a};
    }
    return l;
}

std::vector<std::pair<QString, QString>> printVariables(int code, const ReportList &list, LedgerView view)
{
    std::vector<std::pair<QString, QString>> vars;
    // Fills prefix1 to prefix9 from the titles that columns 0 to 8 have now, so the report's
    // column set must already be applied to the list.
    auto captions = [&](const QString &prefix) {
        for (int k = 0; k < 9; ++k)
            vars.emplace_back(prefix + QString::number(k + 1), list.column(k).title);
    };
    if (code == kUsers) {
        captions(S("X"));
    } else if (code == kLedger) {
        // DATES is the first four characters of row 0's first cell; an empty list gives an empty
        // string.
        vars.emplace_back(S("DATES"), list.count() > 0 ? list.caption(0).left(4) : QString());
        captions(S("C"));
        vars.emplace_back(S("TEXTSS"), ledgerViewCaption(view));
    }
    return vars;
}

} // namespace statistics
