#pragma once
// The receipt of a bill sheet (one layout for the cash-charging, deduction
// and bills-of-a-payment dialogs) and the invoice of the cash-charging
// dialog, printed through the report engine (report::show: the preview, or
// a test's capture).
//
// Receipt variables: TITLEX (unit name), Mnum (customer number), mname
// (customer name), MONEYSS (the amount in capital numerals), MYDY (the
// amount, two decimals), MANS (collector), worker (meter reader), MXX (how it
// was paid) and, for a recorded payment, dateX (the payment's day; the
// layout then prints it in place of the printing date). Its rows are
// BuildReceiptRows (billsheet.h): Cell1 month, Cell2 end reading, Cell3
// volume, Cell4 unit price, Cell5 water fee, Cell6 surcharge, Cell7 late fee,
// Cell8 subtotal.
//
// Invoice variables: TITLEX, Mnum, mname, MONEYSS (capital numerals of P,
// then "(", P, "元)"), WINS (cash to pay), KF (prepaid balance), MANS, MYDT
// (amount due), MYDY (P), LNUMS (end reading of the last bill), LONE (start
// reading of the first bill), money (water fee), znj (late fee), other
// (surcharge), num (volume); P is balance + cash to pay, "%8.2f" (padded to
// eight characters).
//
// Values print exactly as given: a name with an apostrophe prints it once.
#include "client/charging/billsheet.h"

#include "client/foundation/report/reportdocument.h"
#include "common/money.h"

#include <QString>

#include <vector>

namespace charging {

// How a bill sheet was (or is to be) paid, as the receipt's MXX prints it.
inline const QString kPayCash = QStringLiteral("现金收费");
inline const QString kPayBalance = QStringLiteral("预存扣款");
inline const QString kPayBank = QStringLiteral("银行代扣");

// The cash dialog's MXX: kPayBalance when the prepaid balance is above zero
// (part of the sheet is paid from it), else kPayCash.
QString CounterPayType(Money balance);

// What a receipt names besides its rows.
struct ReceiptHeader {
    QString UnitName;       // TITLEX
    QString CustomerNum;    // Mnum
    QString CustomerName;   // mname
    // MONEYSS (capital numerals) and MYDY (two decimals): the amount due of
    // the sheet, or the amount received of a recorded payment.
    Money Amount;
    QString Collector;      // MANS
    QString Reader;         // worker
    QString PayType;        // MXX
    // dateX: the payment time (or day) of a recorded payment; its first 10
    // characters print as the receipt's day. Empty: the printing date.
    QString PaymentTime;
};

// The receipt's layout: with paymentDate the day line prints [DATEX], else
// the printing date [DATE].
report::FormLayout ReceiptLayout(bool paymentDate);
// The receipt document with its variables and rows (BuildReceiptRows).
report::ReportDocument ReceiptDocument(const ReceiptHeader &header, std::vector<QStringList> rows);
// Prints the receipt of a sheet that holds at least one bill; false when it
// holds none or anything failed (nothing printed, no message).
bool PrintReceipt(const BillSheet &sheet, const ReceiptHeader &header);

// What the invoice names besides the sheet's figures.
struct InvoiceHeader {
    QString UnitName;       // TITLEX
    QString CustomerNum;    // Mnum
    QString CustomerName;   // mname
    QString Collector;      // MANS
    Money Balance;          // KF, two decimals: the prepaid balance as listed
    Money Cash;             // WINS, one decimal: the cash to pay as shown
};

// balance + cash to pay: what the invoice says was received (P).
Money InvoiceReceived(const InvoiceHeader &header);
report::FormLayout InvoiceLayout();
report::ReportDocument InvoiceDocument(const BillSheet &sheet, const InvoiceHeader &header);
// Prints the invoice of a sheet that holds at least one bill; false when it
// holds none or anything failed.
bool PrintInvoice(const BillSheet &sheet, const InvoiceHeader &header);

} // namespace charging
