#pragma once
// What the special-charging and bank-file tests start from: a fresh catalog
// with the tariff of the cases (2.50 per m³, minimum 0; "污水费" 0.80 per m³
// and "表租" 2.00 per bill; the late fee on, kind 1, 0.50 per day, day 10),
// operator 001 王五, the bank customers B0001 张三 (6222000011112222) and
// B0002 钱七 (6222000033334444), the counter customer C0001 赵六, and their
// unpaid bills: B0001 2012-01-20 100→110 and 2012-02-20 110→122, B0002
// 2012-02-20 100→108, C0001 2012-02-25 50→60. Bills are written as billing
// writes them (volume, price, surcharge and detail, the rule's copy).
#include "client/rules/tariff.h"
#include "common/database.h"
#include "tests/support/ledger.h"
#include "tests/support/testdb.h"

#include <QtTest>

namespace specialtest {

inline const QString kAsOf = QStringLiteral("2012-03-15");

// The surcharge detail of a bill read on date.
inline QString detail(const QString &date)
{
    return tariff::surchargeXmlBlock(QStringLiteral("0"), date, QStringLiteral("污水费"), QStringLiteral("0.8"))
           + tariff::surchargeXmlBlock(QStringLiteral("1"), date, QStringLiteral("表租"), QStringLiteral("2"));
}

class Env {
public:
    // The workstation's operator.
    testsupport::TestCatalog cat{{QStringLiteral("001"), QStringLiteral("王五"), QStringLiteral("收费员")}};
    qint64 priceClass = 0;
    // Bill ids by customer, in reading order.
    QHash<QString, QList<qint64>> bills;

    Env()
    {
        Database &o = cat.owner();
        priceClass = o.queryOne(QStringLiteral(
            "insert into bx_type (tname, tmoney, tmin) values ('居民', 2.50, 0) returning tid"))->integer(QStringLiteral("tid"));
        o.exec(QStringLiteral("insert into bx_other (oname, omoney, otype, isuse) values "
                              "('污水费', 0.80, 0, 1), ('表租', 2.00, 1, 1)"));
        o.exec(QStringLiteral("insert into bx_znj (zisuse, ztype, zdate, zmoney) values (1, 1, 10, 0.50)"));
        o.exec(QStringLiteral("insert into bx_worker (wnum, wname) values ('1', '李抄表')"));
        addCustomer(QStringLiteral("B0001"), QStringLiteral("张三"), QStringLiteral("6222000011112222"), 100);
        addCustomer(QStringLiteral("B0002"), QStringLiteral("钱七"), QStringLiteral("6222000033334444"), 100);
        addCustomer(QStringLiteral("C0001"), QStringLiteral("赵六"), QStringLiteral(""), 50);
        addBill(QStringLiteral("B0001"), QStringLiteral("2012-01-20"), 110);
        addBill(QStringLiteral("B0001"), QStringLiteral("2012-02-20"), 122);
        addBill(QStringLiteral("B0002"), QStringLiteral("2012-02-20"), 108);
        addBill(QStringLiteral("C0001"), QStringLiteral("2012-02-25"), 60);
    }

    // A customer; with an account he pays by bank deduction.
    void addCustomer(const QString &usernum, const QString &name, const QString &account, int start)
    {
        cat.owner().exec(QStringLiteral(
            "insert into wa_user (usernum, username, tel, homework, watchnum, stnum, lastnum, type0, workerid, dates, "
            "bank, banknum, usbank) values (?, ?, ?, ?, ?, ?, ?, ?, '1', '2011-12-01', ?, ?, ?)"),
            {usernum, name, QStringLiteral("138") + usernum, QStringLiteral("幸福路") + usernum,
             QStringLiteral("W") + usernum, start, start, priceClass,
             account.isEmpty() ? QStringLiteral("") : QStringLiteral("农村信用社"), account, account.isEmpty() ? 0 : 1});
    }

    // An unpaid bill from the customer's last reading to end, read on date.
    qint64 addBill(const QString &usernum, const QString &date, int end)
    {
        Database &o = cat.owner();
        const qint64 nid = o.queryOne(QStringLiteral(
            "insert into wa_wnum (usernum, start_num, end_num, dates, ly, wnum, use_xt, only_money, oth_money, "
            "zisuse, ztype, zdate, zmoney, xml) "
            "select usernum, lastnum, ?, ?, 1, '1', ? - lastnum, 2.50, round(0.80 * (? - lastnum) + 2.00, 2), "
            "1, 1, 10, 0.50, ? from wa_user where usernum = ? returning nid"),
            {end, date, end, end, detail(date), usernum})->integer(QStringLiteral("nid"));
        o.exec(QStringLiteral("update wa_user set lastnum = ?, lastdate = ? where usernum = ?"), {end, date, usernum});
        bills[usernum].append(nid);
        return nid;
    }

    // Sets the catalog's clock (as its owner) to read time ("yyyy-MM-dd
    // HH:mm:ss") now; it runs on from there. A moment of record is the
    // catalog's "now", so calls sent with a time of the cases need it.
    void clockAt(const QString &time)
    {
        cat.owner().exec(QStringLiteral("select clock_set(?)"), {time});
    }

    // The customer's sheets returned by an undo billed again as billing bills
    // them under the tariff above (same id, readings and day).
    void rebill(const QString &usernum)
    {
        for (const Row &r : cat.owner().query(
                 QStringLiteral("select nid, dates from wa_wnum where usernum = ? and ly = 0 and rets = 1"), {usernum}))
            cat.owner().exec(QStringLiteral(
                "update wa_wnum set ly = 1, use_xt = end_num - start_num, only_money = 2.50, "
                "oth_money = round(0.80 * (end_num - start_num) + 2.00, 2), zisuse = 1, ztype = 1, zdate = 10, "
                "zmoney = 0.50, xml = ? where nid = ?"),
                {detail(r.text(QStringLiteral("dates"))), r.integer(QStringLiteral("nid"))});
    }

    qint64 count(const QString &sql, const QVariantList &args = {})
    {
        return cat.owner().queryOne(sql, args)->integer(QStringLiteral("n"));
    }

    // How many rows each ledger table holds, to show that a refusal wrote
    // nothing.
    QString ledgerCounts()
    {
        const auto r = cat.owner().queryOne(QStringLiteral(
            "select (select count(*) from wa_mx) || '/' || (select count(*) from wa_kkva) || '/' || "
            "(select count(*) from wa_wnum) || '/' || (select count(*) from na_ckbs) || '/' || "
            "(select string_agg(usernum || '=' || umoneys || ':' || lastnum, ',' order by usernum) from wa_user) as t"));
        return r->text(QStringLiteral("t"));
    }
};

} // namespace specialtest
