/*
 * Builds the bank withholding workbook from a fee-bills list, records each exported customer as a
 * bank_line, reads the workbook the bank sends back, and matches it against those lines and the
 * current arrears. On export, exportRows feeds exportBankFile, which calls writeBankFile only
 * after the catalog accepted every line. On import, readBankFile comes first. Then loadLines runs
 * for the file's day, loadArrears runs with those lines, and compare matches them. Its per-row
 * results and per-arrears passes are the output. No state is kept between calls: each step takes
 * the previous step's output.
 */
#include "bankexport.h"

#include "client/rules/tariff.h"
#include "client/foundation/report/workbook.h"
#include "client/foundation/reportlist.h"
#include "common/database.h"
#include "common/text.h"

#include <QFile>
#include <QHash>

namespace bank {

namespace {

const QString kDay = QStringLiteral("yyyy-MM-dd");
const QString kA1Format = QStringLiteral("yyyy\"年\"m\"月\"d\"日\"");

// Cells of a fee-bills row (ReportList cell k + 1 is sub-item k).
enum FeeCell {
    FbUsernum = 0, FbName = 1, FbVolume = 4, FbWater = 5, FbSurcharge = 6, FbLateFee = 7, FbDue = 8,
    FbBillId = 12, FbBillCount = 13, FbAccount = 15
};

// Trims the cell and reads it as a whole number, or returns nullopt when toLongLong rejects it. So
// an empty cell, or one holding "12.5", fails.
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 v = text::trim(text).toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

const QStringList &headings()
{
    static const QStringList h{QStringLiteral("用户编号"), QStringLiteral("用户账号"), QStringLiteral("用户名称"),
                               QStringLiteral("代收金额")};
    return h;
}

// ---- export ------------------------------------------------------------

std::optional<std::vector<ExportRow>> exportRows(const ReportList &list, QString *error)
{
    std::vector<ExportRow> rows;
    for (int r = 0; r < list.count(); ++r) {
        if (list.isTotalsRow(r))
            continue;
        auto cell = [&](int c) { return list.cell(r, c); };
        ExportRow e;
        e.usernum = text::trim(cell(FbUsernum));
        e.name = text::trim(cell(FbName));
        e.account = text::trim(cell(FbAccount));
        const auto volume = wholeNumber(cell(FbVolume));
        const auto maxNid = wholeNumber(cell(FbBillId));
        const auto bills = wholeNumber(cell(FbBillCount));
        const auto water = Money::parse(cell(FbWater));
        const auto surcharge = Money::parse(cell(FbSurcharge));
        const auto lateFee = Money::parse(cell(FbLateFee));
        const auto due = Money::parse(cell(FbDue));
        // One unconvertible figure fails the whole export: no partial row set is returned, and the
        // error names the 1-based list row.
        if (!volume || !maxNid || !bills || !water || !surcharge || !lateFee || !due) {
            if (error)
                *error = QStringLiteral("row %1 (%2): a figure does not convert").arg(r + 1).arg(e.usernum);
            return std::nullopt;
        }
        e.volume = *volume;
        e.maxNid = *maxNid;
        e.bills = *bills;
        e.water = *water;
        e.surcharge = *surcharge;
        e.lateFee = *lateFee;
        e.amount = *due;
        rows.push_back(e);
    }
    return rows;
}

bool writeBankFile(const QString &path, const QDate &asOf, const std::vector<ExportRow> &rows, QString *error)
{
    workbook::Writer w(path);
    // Every failure before saving discards the half-built workbook and copies the writer's reason
    // out.
    auto failed = [&] {
        if (error)
            *error = w.errorString();
        w.discard();
        return false;
    };
    if (!w.isOpen())
        return failed();
    // A1:D1 is merged and centred and holds the as-of day as a date cell, which readBankFile later
    // takes back through the sheet's date accessor.
    if (!w.setColumnWidth(1, 4, 15) || !w.mergeCentred(1, 1, 1, 4, asOf, kA1Format))
        return failed();
    for (int c = 0; c < headings().size(); ++c)
        if (!w.writeText(2, c + 1, headings()[c]))
            return failed();
    int row = 3;
    for (const ExportRow &e : rows) {
        if (!w.writeText(row, 1, e.usernum) || !w.writeText(row, 2, e.account) || !w.writeText(row, 3, e.name)
            || !w.writeMoney(row, 4, e.amount))
            return failed();
        ++row;
    }
    if (!w.save()) {
        if (error)
            *error = w.errorString();
        return false;
    }
    return true;
}

ExportOutcome exportBankFile(const Database &db, const QString &path, const QDate &asOf,
                             const std::vector<ExportRow> &rows, const QString &serverTime, QString *refusal)
{
    const QString day = asOf.toString(kDay);
    try {
        Transaction t(db);
        // Lines are recorded before any file exists. So a refused row stops the export before a
        // file is written and before the commit.
        for (const ExportRow &e : rows) {
            const ProcResult r = db.callProc(
                QStringLiteral("bank_export_line"),
                {day, e.usernum, e.account, e.name, e.amount.toSql(), e.maxNid, e.bills, e.volume, e.water.toSql(),
                 e.surcharge.toSql(), e.lateFee.toSql(), serverTime});
            // A failed call means the catalog no longer agrees with this row as of the day; its
            // trimmed error text is handed back as the refusal.
            if (!r.ok()) {
                if (refusal)
                    *refusal = text::trim(r.errs);
                return ExportOutcome::Stale;
            }
        }
        // The file is written while the transaction is still open, so a write failure returns
        // before the commit and none of its lines is committed.
        if (!writeBankFile(path, asOf, rows))
            return ExportOutcome::FileFailed;
        try {
            t.commit();
        } catch (const DbError &) {
            // If the commit fails after a successful write, the file is removed, so no file
            // remains whose lines were not recorded.
            QFile::remove(path);
            return ExportOutcome::DatabaseFailed;
        }
    } catch (const DbError &) {
        return ExportOutcome::DatabaseFailed;
    }
    return ExportOutcome::Written;
}

// ---- the returned file -------------------------------------------------

ReadResult readBankFile(const QString &path, ReturnedFile &out, QString *error)
{
    // Resetting first means a failed read leaves no rows or date from an earlier file.
    out = ReturnedFile();
    const auto sheet = workbook::readFirstSheet(path, error);
    if (!sheet)
        return ReadResult::CannotOpen;
    const auto date = sheet->date(1, 1);
    if (!date)
        return ReadResult::BadDate;
    for (int c = 0; c < headings().size(); ++c)
        if (text::trim(sheet->text(2, c + 1)) != headings()[c])
            return ReadResult::BadHeadings;
    // The date is stored only after A1 and the headings both passed; a rejected file leaves
    // out.date null.
    out.date = *date;
    for (int r = 3; r <= sheet->usedRows(); ++r) {
        FileRow f;
        f.sheetRow = r;
        f.usernum = text::trim(sheet->text(r, 1));
        f.account = text::trim(sheet->text(r, 2));
        f.name = text::trim(sheet->text(r, 3));
        f.amountText = text::trim(sheet->text(r, 4));
        if (f.usernum == ReportList::kTotalsCaption)
            continue;
        if (f.usernum.isEmpty() && f.account.isEmpty() && f.name.isEmpty() && f.amountText.isEmpty())
            continue;
        // When parseExact rejects the amount, amount stays empty but the row is still kept;
        // readable() then fails and compare marks it unreadable.
        f.amount = Money::parseExact(f.amountText, 2);
        out.rows.push_back(f);
    }
    return ReadResult::Read;
}

// ---- lines and arrears -------------------------------------------------

std::vector<Line> loadLines(const Database &db, const QDate &day)
{
    std::vector<Line> lines;
    // Only states 0 (open) and 1 (settled) count. Lid order is export order, which compare relies
    // on when it picks among equal lines of one kind.
    db.each(QStringLiteral("select lid, usernum, banknum, username, amount, max_nid, bills, state from bank_line "
                           "where asof = ? and state in (0, 1) order by lid"),
            {day.toString(kDay)}, [&lines](const Row &r) {
                Line l;
                l.lid = r.integer(QStringLiteral("lid"));
                l.usernum = r.text(QStringLiteral("usernum"));
                l.account = r.text(QStringLiteral("banknum"));
                l.name = r.text(QStringLiteral("username"));
                l.amount = r.money(QStringLiteral("amount"));
                l.maxNid = r.integer(QStringLiteral("max_nid"));
                l.bills = r.integer(QStringLiteral("bills"));
                l.settled = r.integer(QStringLiteral("state")) == 1;
                lines.push_back(l);
            });
    return lines;
}

std::vector<Arrears> loadArrears(const Database &db, const QDate &day, const std::vector<Line> &lines)
{
    // Each customer's bills up to his line: the open one, else the latest
    // settled one.
    QHash<QString, qint64> upTo;
    for (const Line &l : lines)
        if (!l.settled || !upTo.contains(l.usernum))
            upTo[l.usernum] = l.maxNid;
    // This second pass makes any open line's bill id the limit, whatever settled lines set before
    // it. With several open lines, the last one in lid order wins.
    for (const Line &l : lines)
        if (!l.settled)
            upTo[l.usernum] = l.maxNid;

    const QString asOf = day.toString(kDay);
    std::vector<Arrears> out;
    db.each(QStringLiteral("select * from get_bankuser()"), {}, [&](const Row &r) {
        const QString usernum = r.text(QStringLiteral("usernum"));
        const qint64 nid = r.integer(QStringLiteral("idd"));
        // Bills past the limit were read after the export and are left out. For example, with a
        // limit of 120, bills 118 and 120 stay and bill 125 is dropped. A customer without any
        // line keeps every bill.
        if (upTo.contains(usernum) && nid > upTo.value(usernum))
            return;
        Arrears a;
        a.bank = r.text(QStringLiteral("bank"));
        a.account = r.text(QStringLiteral("banknum"));
        a.usernum = usernum;
        a.name = r.text(QStringLiteral("username"));
        a.lastDate = r.text(QStringLiteral("dx"));
        a.endReading = r.integer(QStringLiteral("end_num"));
        a.volume = r.integer(QStringLiteral("mn"));
        a.water = r.money(QStringLiteral("mx"));
        a.surcharge = r.money(QStringLiteral("oth"));
        // A late-fee value that does not convert aborts the whole load with DbError instead of
        // listing a wrong amount.
        const auto rule = tariff::lateFeeRuleFromRow(r);
        if (!rule)
            throw DbError(QStringLiteral("bill %1: the late-fee value is no number").arg(nid));
        // The late fee is charged on this bill's water fee plus surcharge, from its reading day to
        // the settlement day; a calculation that yields nothing counts as zero.
        a.lateFee = tariff::CalcLateFee(*rule, a.water + a.surcharge, a.lastDate, asOf).value_or(Money());
        a.amount = a.water + a.surcharge + a.lateFee;
        a.phone = r.text(QStringLiteral("bk"));
        a.address = r.text(QStringLiteral("homework"));
        a.maxNid = nid;
        a.bills = 1;
        // Only neighbouring rows fold, so one row per customer depends on get_bankuser returning a
        // customer's bills together. For example, bills of 40.00 and 35.50 with late fees 1.20 and
        // 0 fold into one row: amount 76.70, count 2, the larger bill id, and the later bill's
        // reading day as lastDate.
        if (!out.empty() && out.back().usernum == a.usernum) {
            Arrears &p = out.back();
            p.volume += a.volume;
            p.water += a.water;
            p.surcharge += a.surcharge;
            p.lateFee += a.lateFee;
            p.amount += a.amount;
            p.endReading = qMax(p.endReading, a.endReading);
            p.maxNid = qMax(p.maxNid, a.maxNid);
            p.bills += 1;
            p.lastDate = a.lastDate;
            return;
        }
        out.push_back(a);
    });
    return out;
}

QStringList arrearsCells(const Arrears &a)
{
    return {a.bank,
            a.account,
            a.usernum,
            a.name,
            a.lastDate,
            QString::number(a.endReading),
            QString::number(a.volume),
            a.water.toString(),
            a.surcharge.toString(),
            a.lateFee.toString(),
            a.amount.toString(),
            a.phone,
            a.address,
            QString::number(a.maxNid),
            QString::number(a.bills)};
}

// ---- the match ---------------------------------------------------------

int Match::passed() const
{
    int n = 0;
    for (qint64 l : passedLine)
        n += l != 0;
    return n;
}

Match compare(const std::vector<FileRow> &rows, const std::vector<Line> &lines, const std::vector<Arrears> &arrears)
{
    Match m;
    // Results start empty and every arrears row starts unpassed, so the indexes stay aligned with
    // rows and with arrears.
    m.results.assign(rows.size(), QString());
    m.passedLine.assign(arrears.size(), 0);
    m.fileRowOfLine.assign(arrears.size(), -1);
    // lineUsed lets each line serve at most one file row; it is what turns a second identical file
    // row into "重复".
    std::vector<bool> lineUsed(lines.size(), false);

    auto equal = [](const FileRow &f, const Line &l) {
        return f.account == l.account && f.name == l.name && f.amount == l.amount;
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const FileRow &f = rows[i];
        if (!f.readable()) {
            m.results[i] = result::Unreadable;
            continue;
        }
        // Of the equal lines not yet used, an open one before a settled one:
        // a second deduction of the same day and amount is recorded, not
        // taken for the first.
        int free = -1, taken = -1, firstOfCustomer = -1;
        for (size_t k = 0; k < lines.size(); ++k) {
            const Line &l = lines[k];
            if (l.usernum != f.usernum)
                continue;
            // firstOfCustomer ends as the customer's first unused line, or as the first line when
            // all are used. Mismatch results name the field that differs from this line.
            if (firstOfCustomer < 0 || (lineUsed[size_t(firstOfCustomer)] && !lineUsed[k]))
                firstOfCustomer = int(k);
            if (!equal(f, l))
                continue;
            if (lineUsed[k]) {
                taken = int(k);
                continue;
            }
            if (free < 0 || (lines[size_t(free)].settled && !l.settled))
                free = int(k);
        }
        if (free < 0) {
            if (taken >= 0) {
                m.results[i] = result::Duplicate;
            } else if (firstOfCustomer < 0) {
                m.results[i] = result::NoLine;
            } else {
                const Line &l = lines[size_t(firstOfCustomer)];
                m.results[i] = f.account != l.account ? result::Account
                               : f.name != l.name     ? result::Name
                                                      : result::Amount;
            }
            continue;
        }
        // The line is marked used even if its bills then fail to agree, so it cannot match a later
        // row.
        lineUsed[size_t(free)] = true;
        const Line &l = lines[size_t(free)];
        if (l.settled) {
            m.results[i] = result::AlreadyCharged;
            continue;
        }
        // This result stays unless an unpassed arrears row of the customer agrees on amount,
        // largest bill id and count. That means the bills owed now are exactly the ones exported.
        m.results[i] = result::BillsChanged;
        for (size_t a = 0; a < arrears.size(); ++a) {
            const Arrears &r = arrears[a];
            if (m.passedLine[a] == 0 && r.usernum == l.usernum && r.amount == l.amount && r.maxNid == l.maxNid
                && r.bills == l.bills) {
                // The pass keeps the line's lid and the file row behind it. The passedLine test
                // above keeps each arrears row to one line.
                m.passedLine[a] = l.lid;
                m.fileRowOfLine[a] = int(i);
                m.results[i] = result::Passed;
                break;
            }
        }
    }
    return m;
}

} // namespace bank
