#pragma once
// The customer register's rules that need no window: the customer list's row,
// the proposal of a new customer number, the lookup lists of the customer
// dialogs, the query statements of the two query dialogs and the locate box.
#include "client/foundation/saverefusal.h"
#include "common/database.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

class QComboBox;
class ReportList;

namespace customers {

// ---- texts ------------------------------------------------------------------

// wa_user.type1: entry 0 "单表", entry 1 "总表".
const QStringList &meterTypeItems();
// Text of a meter type; empty for a value that is neither.
QString meterTypeText(qint64 type1);
// "禁用", "启用": entry 0 stores 0, entry 1 stores 1 (isuse, usbank).
const QStringList &switchItems();
// The reader as the lists show it: name, four blanks, "NO:", number (both
// trimmed of blanks).
QString readerEntry(const QString &name, const QString &number);
// "共有[n]条用户记录".
QString countLabelText(int rows);
// What a page says when the catalog refused a write for a right.
inline const QString kNoRight = saverefusal::kNoRight;

// Whether the catalog refused a write because the operator bound to the
// session lacks its right (taken away since the login, or a session bound
// to nobody): such a refusal is raised with SQLSTATE 42501.
bool refusedForRight(const DbError &e);
// What the customer dialogs say when a save failed: the rights refusal, a
// remark beyond the catalog's limit, data another workstation holds, or
// their own "数据保存错误,请认真检测录入数据的正确性.".
void saveFailed(const DbError &e);

// ---- the customer list's row ---------------------------------------------

// What one row of the customer list shows; the texts are trimmed when the
// row is made.
struct CustomerRowFields {
    QString dates;       // "yyyy-mm-dd"
    QString usernum;
    QString username;
    QString watchnum;
    qint64 type1 = 0;
    QString priceClass;  // bx_type.tname, empty when not found
    QString reader;      // readerEntry(), empty when not found
    QString street;      // bx_street.sname, empty when not found
    QString bank;
    QString banknum;
    QString tel;
    QString homework;
};

// The 12 cells of a customer row, each trimmed of blanks: the opening date as
// the caption, then the number, name, meter, meter type text, price class,
// reader, street, bank, bank account, phone and address. The one place that
// lays out a customer row: the queries, the add and the edit dialog use it.
void customerRowCells(const CustomerRowFields &f, const std::function<void(QStringView)> &cell);
QStringList customerRow(const CustomerRowFields &f);

// The statement that lists customers with the names of their price class,
// reader and street (left joins: an id not found shows empty text), its
// columns in the order of CustomerRowFields (the reader as name and number);
// the conditions and the order follow it.
QString customerListSelect();

// ---- number proposal ------------------------------------------------------

// prefix + (maxUid + 1, or 1 when there is no customer) written in decimal,
// zero-padded on the left to at least `digits` digits, never cut.
QString proposeCustomerNumber(const QString &prefix, int digits, std::optional<qint64> maxUid);
// The same with the largest uid read from wa_user; throws DbError.
QString proposeCustomerNumber(const Database &db, const QString &prefix, int digits);

// ---- lookup lists of the dialogs --------------------------------------------

// A drop-down list (no typing) with its hidden companion: entry i of `names`
// names the row whose key is entry i of `keys`.
struct Lookup {
    QStringList names;
    QStringList keys;
};

struct LookupLists {
    Lookup classes;  // bx_type: tname / tid
    Lookup streets;  // bx_street: sname / sid
    Lookup readers;  // bx_worker: readerEntry(wname, wnum) / wnum
};

// Reads the three lists in the dialogs' order (classes, streets, readers);
// throws DbError. `partial`, when given, receives what was read before a
// failure.
LookupLists loadLookupLists(const Database &db, LookupLists *partial = nullptr);

// Fills a combo box with the names (no entry chosen) and sets its companion.
void fillLookup(QComboBox *box, QStringList &companion, const Lookup &lookup);
// The index whose companion equals key, -1 when none does.
int lookupIndex(const QStringList &companion, const QString &key);
// The companion of the chosen entry; empty when none is chosen.
QString chosenKey(const QComboBox *box, const QStringList &companion);

// ---- customer queries -------------------------------------------------------

// The conditions of the query dialogs in the order they are checked and
// joined.
enum class Condition {
    Number,       // usernum
    Name,         // username
    Meter,        // watchnum
    Opened,       // dates from .. to
    Address,      // homework
    BankAccount,  // banknum
    Street,       // streetid
    Reader,       // workerid
    MeterType,    // type1
    PriceClass,   // type0
    PayMethod,    // usbank
    State,        // isuse
};
inline constexpr int kConditionCount = 12;
const QList<Condition> &allConditions();
// The condition's caption in the dialogs ("用户户号", ...).
QString conditionCaption(Condition c);
// True for the five typed-text conditions that "模糊查询" turns into a
// contains test.
bool isTextCondition(Condition c);

// One chosen condition with what was typed or chosen for it.
struct ConditionValue {
    Condition condition = Condition::Number;
    QString text;       // text conditions, as typed
    QDate from, to;     // Opened
    QString key;        // Street (sid), Reader (wnum), PriceClass (tid); empty: none chosen
    int index = -1;     // MeterType, PayMethod, State; -1: none chosen
};

// The message that refuses the value, or empty when it may be queried.
QString checkCondition(const ConditionValue &v);

struct CustomerQuery {
    QString sql;
    QVariantList args;
};

// customerListSelect() with the conditions joined by AND in the order of
// allConditions() (whatever order they are given in), each value bound and
// texts trimmed, ordered by the customer number. Exact tests compare with
// "=", fuzzy ones with "like" against '%' + text + '%' (a typed "%" or "_"
// stays a wildcard, a backslash is an ordinary character). Comparisons are
// case-sensitive. Values are not checked here (checkCondition).
CustomerQuery buildCustomerQuery(QList<ConditionValue> conditions, bool fuzzy);

// Empties the list and fills it with the rows of the query. On a failure the
// rows read so far stay in the list and the DbError is thrown on. Returns
// the number of rows.
int fillCustomerList(const Database &db, const CustomerQuery &query, ReportList &list);

// ---- locate -----------------------------------------------------------------

struct LocateResult {
    bool restart = false;  // row 0 is selected first (nothing or the last row was selected)
    int found = -1;        // the first matching row from the start, -1 when none
};

// Where the locate box's search goes: from the row after `selected` (or row
// 0, with restart, when `selected` is -1 or the last row), the first row whose
// cell `column` (0 the caption, k sub-item k - 1) contains `text`
// (case-sensitive). An empty trimmed text or an empty list finds nothing and
// restarts nothing.
LocateResult locateRow(const ReportList &list, int selected, int column, const QString &text);

} // namespace customers
