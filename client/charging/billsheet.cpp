/*
 * Loads the bills behind a charge into a BillSheet: either a customer's unpaid readings or the
 * paid bills of one payment. For each bill it computes the water fee and the late fee as of a day,
 * adds to running totals, and collects the surcharge lines parsed from the bill's detail. It then
 * turns the sheet into list rows and receipt rows. Every load goes through Loading: check
 * validates the day and binds the key, add converts one row, finish sets the due total and
 * completeness, and fail replaces everything with an empty sheet carrying the error.
 * BillSheetLoader holds one database and runs its statements through queryPrepared; the free
 * functions use plain queries.
 */
#include "billsheet.h"

#include "client/rules/tariff.h"
#include "common/database.h"
#include "common/text.h"

namespace charging {

namespace {

const QString kDash = QStringLiteral("--");

// The bills of each source with the same column names: id, dates,
// start_num, end_num, volume, only_money, oth_money, the rule copy, xml and
// the reader's name.
QString sheetQuery(BillSource source)
{
    // Both branches alias their columns the same way, so Loading::add reads either source
    // unchanged. Unpaid bills are those with ly = 1.
    switch (source) {
    case BillSource::UnpaidOfCustomer:
        return QStringLiteral(
            "select w.nid as id, w.dates, w.start_num, w.end_num, w.use_xt as volume, w.only_money, w.oth_money, "
            "       w.zisuse, w.ztype, w.zdate, w.zmoney, w.xml, coalesce(r.wname, '') as wname "
            "from wa_wnum w left join bx_worker r on r.wnum = w.wnum "
            "where w.usernum = ? and w.ly = 1 order by w.dates, w.nid");
    case BillSource::PaidOfPayment:
        return QStringLiteral(
            "select kid as id, dates, start_num, end_num, sz_num as volume, only_money, oth_money, "
            "       zisuse, ztype, zdate, zmoney, xml, wname "
            "from wa_kkva where post_num = ? order by dates, kid");
    }
    return {};
}

// The unpaid bills of a customer (as sheetQuery) with the catalog's clock
// read in the same statement: one row with the clock and null bill columns
// when there is no bill.
const QString kTodayQuery = QStringLiteral(
    "select c.now, b.id, b.dates, b.start_num, b.end_num, b.volume, b.only_money, b.oth_money, b.zisuse, b.ztype, "
    "       b.zdate, b.zmoney, b.xml, b.wname "
    "from (select clock_now_text() as now) c "
    "left join lateral ("
    "    select w.nid as id, w.dates, w.start_num, w.end_num, w.use_xt as volume, w.only_money, w.oth_money, "
    "           w.zisuse, w.ztype, w.zdate, w.zmoney, w.xml, coalesce(r.wname, '') as wname "
    "    from wa_wnum w left join bx_worker r on r.wnum = w.wnum "
    "    where w.usernum = ? and w.ly = 1) b on true "
    "order by b.dates, b.id");

// A whole number stored in a column, or a conversion failure.
qint64 wholeNumber(const Row &r, const QString &col)
{
    bool ok = false;
    const qint64 n = r.value(col).toLongLong(&ok);
    // A non-whole value aborts the load through DbError, which the loader catches, instead of
    // becoming 0.
    if (!ok)
        throw DbError(QStringLiteral("%1 is no whole number").arg(col));
    return n;
}

// The surcharge lines of one bill's detail appended to lines; false (with
// the reason) at the first fault, the lines before it appended.
bool appendSurchargeLines(QList<TSurchargeLine> &lines, const TSheetBill &bill, const QString &xml, QString *error)
{
    QList<Twatch> items;
    QString parseError;
    // Items parsed before a parse error are still turned into lines below; the parse failure is
    // reported only after them.
    const bool parsed = tariff::ParseSurchargeXml(items, text::trim(xml), &parseError);
    for (const Twatch &w : items) {
        TSurchargeLine line;
        line.Date = w.date;
        line.Name = w.names;
        // Type "0" is charged per unit of the bill's volume and any other type once. With volume
        // 12, a "0" item has quantity 12 and the others 1.
        line.Quantity = w.types == QLatin1String("0") ? bill.Volume : 1;
        line.Price = w.money;
        // The amount is the trimmed price times the quantity. A price that does not convert stops
        // here, with the earlier items' lines kept.
        const auto amount = Money::mulDecimal(Money::fromYuan(1), text::trim(w.money), line.Quantity);
        if (!amount) {
            *error = QStringLiteral("bill %1: surcharge amount '%2' is no number").arg(bill.Id).arg(w.money);
            return false;
        }
        line.Amount = *amount;
        lines.append(line);
    }
    if (!parsed) {
        *error = QStringLiteral("bill %1: %2").arg(bill.Id).arg(parseError);
        return false;
    }
    return true;
}

} // namespace

QStringList TSheetBill::Cells() const
{
    return {Date,
            QString::number(StartNum),
            QString::number(EndNum),
            QString::number(EndNum - StartNum),
            QString::number(Volume),
            Price.toString(),
            Water.toString(),
            Surcharge.toString(),
            LateFee.toString(),
            Subtotal().toString(),
            QString::number(Id)};
}

QStringList TSurchargeLine::Cells() const
{
    return {Date, Name, QString::number(Quantity), Price, Amount.toString()};
}

QStringList TBillTotals::Cells() const
{
    // Dashes fill the reading, difference and price columns, which are not summed; the caption
    // takes the date column.
    return {ReportList::kTotalsCaption, kDash, kDash, kDash, QString::number(Volume), kDash,
            Water.toString(), Surcharge.toString(), LateFee.toString(), Due.toString()};
}

qint64 BillSheet::MaxBillId() const
{
    qint64 most = 0;
    for (const TSheetBill &b : Bills)
        most = qMax(most, b.Id);
    return most;
}

std::vector<QStringList> BillSheet::BillRows() const
{
    std::vector<QStringList> rows;
    // Without bills, an incomplete sheet gives no rows at all. Otherwise the totals row always
    // comes last, so a complete sheet with no bills shows a zero totals row.
    if (Bills.isEmpty() && !Complete)
        return rows;
    rows.reserve(size_t(Bills.size()) + 1);
    for (const TSheetBill &b : Bills)
        rows.push_back(b.Cells());
    rows.push_back(Totals.Cells());
    return rows;
}

std::vector<QStringList> BillSheet::SurchargeRows() const
{
    std::vector<QStringList> rows;
    rows.reserve(size_t(Surcharges.size()));
    for (const TSurchargeLine &l : Surcharges)
        rows.push_back(l.Cells());
    return rows;
}

namespace {

// A sheet being loaded: its source, key and day checked, the bound value of
// its key ready.
struct Loading {
    BillSheet sheet;
    QVariant key;
    // Holds the first surcharge-detail fault. Once it is set, later bills are still added, but
    // their details are no longer parsed.
    QString detailFault;

    Loading(BillSource source, const QString &key, const QString &asOf)
    {
        sheet.Source = source;
        sheet.Key = key;
        sheet.AsOf = text::trim(asOf);
    }

    // False (the sheet failed) when the day or the key cannot be used.
    bool check()
    {
        // The day must parse before any query runs; a bad day fails the sheet with no bills.
        if (!tariff::parseDate(sheet.AsOf))
            return fail(QStringLiteral("as-of day '%1' is no day").arg(sheet.AsOf));
        key = sheet.Key;
        // A payment is looked up by a numeric id, so its key is bound as a number; a customer
        // number stays text.
        if (sheet.Source == BillSource::PaidOfPayment) {
            bool ok = false;
            const qint64 mid = text::trim(sheet.Key).toLongLong(&ok);
            if (!ok)
                return fail(QStringLiteral("payment id '%1' is no number").arg(sheet.Key));
            key = mid;
        }
        return true;
    }

    // The sheet emptied and marked failed.
    bool fail(const QString &why)
    {
        // The fresh sheet keeps only source, key, day and reason, dropping bills, totals,
        // surcharge lines and LoadedAt.
        BillSheet empty;
        empty.Source = sheet.Source;
        empty.Key = sheet.Key;
        empty.AsOf = sheet.AsOf;
        empty.Error = why;
        sheet = std::move(empty);
        return false;
    }

    // One bill row; throws DbError on a value that does not convert.
    void add(const Row &r)
    {
        TSheetBill b;
        b.Date = r.text(QStringLiteral("dates"));
        b.StartNum = wholeNumber(r, QStringLiteral("start_num"));
        b.EndNum = wholeNumber(r, QStringLiteral("end_num"));
        b.Volume = wholeNumber(r, QStringLiteral("volume"));
        b.Id = wholeNumber(r, QStringLiteral("id"));
        b.Price = r.money(QStringLiteral("only_money"));
        b.Surcharge = r.money(QStringLiteral("oth_money"));
        // The water fee is price times volume: 2.50 by 12 is 30.00. The late fee below is charged
        // on water plus surcharge from the reading day to AsOf, and is zero when the calculation
        // yields nothing.
        b.Water = b.Price.mulInt(b.Volume);
        const auto rule = tariff::lateFeeRuleFromRow(r);
        if (!rule)
            throw DbError(QStringLiteral("bill %1: late-fee value is no number").arg(b.Id));
        b.LateFee = tariff::CalcLateFee(*rule, b.Water + b.Surcharge, b.Date, sheet.AsOf).value_or(Money());
        b.Reader = r.text(QStringLiteral("wname"));
        sheet.Reader = b.Reader;

        sheet.Totals.Volume += b.Volume;
        sheet.Totals.Water += b.Water;
        sheet.Totals.Surcharge += b.Surcharge;
        sheet.Totals.LateFee += b.LateFee;
        // Past a faulty detail no further line is read: the list keeps the
        // lines up to the fault.
        if (detailFault.isEmpty())
            appendSurchargeLines(sheet.Surcharges, b, r.raw(QStringLiteral("xml")), &detailFault);
        sheet.Bills.append(b);
    }

    // After the last row.
    BillSheet finish()
    {
        sheet.Totals.Due = sheet.Totals.Water + sheet.Totals.Surcharge + sheet.Totals.LateFee;
        // A detail fault leaves the bills and totals in place but marks the sheet incomplete, with
        // the fault as its error.
        sheet.Complete = detailFault.isEmpty();
        sheet.Error = detailFault;
        return std::move(sheet);
    }
};

} // namespace

namespace {

// LoadBillSheet's sheet; prepared: its statement prepared once per session.
BillSheet loadSheet(const Database &db, BillSource source, const QString &key, const QString &asOf, bool prepared)
{
    Loading l(source, key, asOf);
    // A failed check returns the emptied sheet without touching the database.
    if (!l.check())
        return l.sheet;
    try {
        const Rows rows = prepared ? db.queryPrepared(sheetQuery(source), {l.key}) : db.query(sheetQuery(source), {l.key});
        l.sheet.Bills.reserve(qsizetype(rows.size()));
        for (const Row &r : rows)
            l.add(r);
    } catch (const DbError &e) {
        l.fail(e.message());
        return l.sheet;
    }
    return l.finish();
}

} // namespace

BillSheet LoadBillSheet(const Database &db, BillSource source, const QString &key, const QString &asOf)
{
    return loadSheet(db, source, key, asOf, false);
}

namespace {

// The sheet of LoadUnpaidBillsToday from its statement's rows.
BillSheet todaysSheet(const QString &usernum, const Rows &rows)
{
    // The clock comes from the first row, which exists even without bills because of the lateral
    // left join. The day is its first ten characters.
    const QString now = rows.empty() ? QString() : rows.front().text(QStringLiteral("now"));
    Loading l(BillSource::UnpaidOfCustomer, usernum, now.left(10));
    l.sheet.LoadedAt = now;
    // 19 is the length of "yyyy-MM-dd HH:mm:ss". No rows, or a clock of another length, returns
    // the sheet without loading any bill.
    if (now.size() != 19 || !l.check())
        return l.sheet;
    try {
        l.sheet.Bills.reserve(qsizetype(rows.size()));
        for (const Row &r : rows)
            if (!r.isNull(QStringLiteral("id")))
                l.add(r);
    } catch (const DbError &e) {
        l.fail(e.message());
        // fail drops LoadedAt, so it is set again here.
        l.sheet.LoadedAt = now;
        return l.sheet;
    }
    return l.finish();
}

} // namespace

RunClock::RunClock(const QString &serverTime)
    : m_text(serverTime), m_start(QDateTime::fromString(serverTime, QStringLiteral("yyyy-MM-dd HH:mm:ss")))
{
    m_elapsed.start();
}

QString RunClock::now() const
{
    // Returns the server time advanced by the whole seconds elapsed since construction: 2500 ms
    // adds 2 s. A start that does not parse returns the given text unchanged.
    if (!m_start.isValid())
        return m_text;
    return m_start.addSecs(m_elapsed.elapsed() / 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {

// LoadUnpaidBillsToday's sheet; prepared: its statement prepared once per session.
BillSheet loadToday(const Database &db, const QString &usernum, bool prepared)
{
    try {
        return todaysSheet(usernum, prepared ? db.queryPrepared(kTodayQuery, {usernum}) : db.query(kTodayQuery, {usernum}));
    } catch (const DbError &e) {
        // A query failure still yields a sheet for the customer, failed and without a day.
        Loading l(BillSource::UnpaidOfCustomer, usernum, QString());
        l.fail(e.message());
        return l.sheet;
    }
}

} // namespace

BillSheet LoadUnpaidBillsToday(const Database &db, const QString &usernum)
{
    return loadToday(db, usernum, false);
}

BillSheetLoader::BillSheetLoader(const Database &db) : m_db(db) {}

BillSheet BillSheetLoader::LoadUnpaidBillsToday(const QString &usernum)
{
    return loadToday(m_db, usernum, true);
}

BillSheet BillSheetLoader::Load(BillSource source, const QString &key, const QString &asOf)
{
    // Same as LoadBillSheet, but through queryPrepared.
    return loadSheet(m_db, source, key, asOf, true);
}

std::vector<QStringList> BuildReceiptRows(const BillSheet &sheet)
{
    std::vector<QStringList> rows;
    // Gives no rows for a sheet without bills or one whose first bill's date does not parse.
    if (sheet.Bills.isEmpty())
        return rows;
    const TSheetBill &first = sheet.Bills.first();
    const auto firstDay = tariff::parseDate(first.Date);
    if (!firstDay)
        return rows;
    rows.reserve(size_t(sheet.Bills.size()) + 1);
    // An opening row for the month before the first bill carries that bill's start reading. For
    // example, a first bill of some March with start 100 gives a February row showing 100, with
    // empty money cells.
    rows.push_back({firstDay->addMonths(-1).toString(QStringLiteral("yyyy-MM")), QString::number(first.StartNum),
                    QString(), QString(), QString(), QString(), QString(), QString()});
    for (const TSheetBill &b : sheet.Bills)
        rows.push_back({b.Date.left(7), QString::number(b.EndNum), QString::number(b.Volume), b.Price.toString(),
                        b.Water.toString(), b.Surcharge.toString(), b.LateFee.toString(), b.Subtotal().toString()});
    return rows;
}

QList<ReportColumn> BillListColumns(const QString &waterTitle)
{
    // Ten columns, in the order of the TSheetBill and TBillTotals cells; a bill's eleventh cell,
    // its id, has no heading here.
    return {{QStringLiteral("抄表日期"), 90},
            {QStringLiteral("起方"), 60, Qt::AlignRight},
            {QStringLiteral("止方"), 60, Qt::AlignRight},
            {QStringLiteral("用水量"), 60, Qt::AlignRight},
            {QStringLiteral("使用方量"), 70, Qt::AlignRight},
            {QStringLiteral("单价"), 60, Qt::AlignRight},
            {waterTitle, 80, Qt::AlignRight},
            {QStringLiteral("附加费"), 70, Qt::AlignRight},
            {QStringLiteral("滞纳金"), 70, Qt::AlignRight},
            {QStringLiteral("小计(元)"), 80, Qt::AlignRight}};
}

QList<ReportColumn> SurchargeListColumns()
{
    return {{QStringLiteral("日期"), 90},
            {QStringLiteral("附加费名称"), 120},
            {QStringLiteral("数量"), 60, Qt::AlignRight},
            {QStringLiteral("单价"), 60, Qt::AlignRight},
            {QStringLiteral("金额(元)"), 80, Qt::AlignRight}};
}

void ShowBillSheet(const BillSheet &sheet, ReportList &bills, ReportList &surcharges)
{
    // Both lists are cleared first, so a failed or shorter sheet leaves no rows of the previous
    // one.
    bills.clear();
    surcharges.clear();
    bills.addRows(sheet.BillRows());
    surcharges.addRows(sheet.SurchargeRows());
}

} // namespace charging
