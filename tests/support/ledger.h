#pragma once
// The money ledger in tests: the check every money test ends with, and small
// seeding helpers that write ledger rows the way the catalog's functions do,
// so that a test starts from a whole ledger in a few lines.
//
// The programs' role only reads the ledger tables: seed through
// TestCatalog::owner() and run the code under test on TestCatalog::db().
#include "common/database.h"
#include "common/money.h"

#include <QString>
#include <vector>

namespace testsupport {

// One row of ledger_violations() (tests/support/ledger.sql): the invariant
// broken ("I1".."I5"), the customer and what is wrong.
struct LedgerBreach {
    QString invariant;
    QString customer;
    QString detail;
};

// Every breach of the ledger's invariants, in invariant and customer order.
// Throws DbError when the check cannot run.
std::vector<LedgerBreach> ledgerViolations(const Database &db);

// Fails the calling test, at the caller's file and line, with every breach
// (or with the reason the check could not run); true when the ledger is whole.
// QNW_VERIFY_LEDGER(db) also leaves the test function on a failure.
bool checkLedger(const Database &db, const char *file = __builtin_FILE(), int line = __builtin_LINE());

namespace seed {

// The late-fee rule a bill carries (zisuse, ztype, zdate, zmoney). The
// default is what billing copies when bx_znj has no row: off, kind 1, day 1.
struct LateFeeCopy {
    bool on = false;
    int kind = 1;
    int day = 1;
    Money value{};
};

struct CustomerSpec {
    QString usernum = QStringLiteral("C0001");
    QString username = QStringLiteral("测试用户");
    QString homework = QStringLiteral("建设路1号");
    // A price class of its own: yuan per m³ and the smallest billed volume.
    Money price = Money::fromFen(250);
    int minUse = 0;
    // The meter's start reading (stnum and lastnum).
    int startReading = 0;
    bool bankDeduction = false;
};

// What addCustomer made: the customer and the reference rows it refers to.
struct Customer {
    QString usernum;
    int priceClass = 0;  // bx_type.tid
    int street = 0;      // bx_street.sid
    QString reader;      // bx_worker.wnum
};

// A customer with a new price class, street and meter reader, balance 0.
Customer addCustomer(const Database &owner, const CustomerSpec &spec = {});

// A reading sheet (ly 0) as reading entry writes it: from the customer's last
// reading to endReading, read on date ("yyyy-mm-dd") by the customer's reader.
// Returns its nid.
qint64 addSheet(const Database &owner, const QString &usernum, const QString &date, int endReading);

struct BillSpec {
    QString date = QStringLiteral("2025-01-20");
    int endReading = 10;
    Money surcharge{};      // oth_money
    QString xml{};          // the surcharge detail
    LateFeeCopy rule{};
};

// An unpaid bill (ly 1) as submission to billing makes it from a reading:
// start = the customer's last reading, billed volume = max(end - start,
// the class's minimum) + the volume still owed on replaced meters (which the
// bill now carries), unit price of the customer's class; the customer's last
// reading and date move on. Returns its nid.
qint64 addUnpaidBill(const Database &owner, const QString &usernum, const BillSpec &spec = {});

// A deposit as taking one does it: a na_cbna row and the balance raised.
// Returns its bid.
qint64 addDeposit(const Database &owner, const QString &usernum, Money amount,
                  const QString &time = QStringLiteral("2025-01-05 09:00:00"));

// A meter change as recording one does it: a wa_chnum row whose final volume
// is owed (changenum raised), the new meter number, last reading 0 (the new
// meter's start). Returns its hid.
qint64 addMeterChange(const Database &owner, const QString &usernum, int finalVolume,
                      const QString &date = QStringLiteral("2025-01-25"));

enum class PayBy { Cash = 0, Balance = 1, Bank = 2 };

struct PaymentSpec {
    PayBy by = PayBy::Cash;
    QString time = QStringLiteral("2025-02-20 10:00:00");
    // The day the late fee is computed as of; empty: the day of time.
    QString lateFeeDay{};
};

// Pays every unpaid bill of the customer with one payment, as the charging
// functions do: the late fee of each bill as of the day (calc_late_fee), the
// bills moved to wa_kkva under their nid, the payment's totals their sums.
// Cash takes what it can from a positive balance first (kf_money, with a
// deduction); Balance deducts the whole due and throws DbError when the
// balance does not cover it. Returns the payment's mid.
qint64 payUnpaidBills(const Database &owner, const QString &usernum, const PaymentSpec &spec = {});

// Pays out the customer's whole balance (a wa_exit row of type 99), as the
// balance refund does. Returns its eid.
qint64 refundBalance(const Database &owner, const QString &usernum,
                     const QString &time = QStringLiteral("2025-03-01 09:00:00"));

} // namespace seed
} // namespace testsupport

// Ends every money test: fails and leaves the test function unless the
// ledger of db is whole.
#define QNW_VERIFY_LEDGER(db)                                                   \
    do {                                                                        \
        if (!testsupport::checkLedger((db), __FILE__, __LINE__))                \
            return;                                                             \
    } while (0)
