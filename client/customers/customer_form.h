#pragma once
// What the add dialog (TAdduser_FOM) and the edit dialog (TUPUSER_Dlg) share:
// the same fields with the same limits, the three lookup lists with their
// hidden companions, the checks before a save and the row they write into
// the customer list.
#include "customer_register.h"

#include <QDate>
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class ReportList;
class Session;
class TDayEdit;

namespace customers {

// The remarks as stored: what was typed without control characters (a tab
// or any other), line breaks kept.
QString storedRemarks(const QString &typed);

// Drops the apostrophe key in the edit (the key handler the number, meter,
// identity, phone, bank-account and card edits share).
void dropApostrophes(QLineEdit *edit);

// One customer as the dialogs' fields hold it: texts trimmed of blanks but
// the remarks, keys of the chosen lookup entries (empty: none chosen).
struct CustomerInput {
    QString usernum, username, mynum, tel, homework, watchnum, bank, banknum, carnum;
    int homenum = 3;
    int stnum = 0;
    int type1 = 0;
    QString type0, streetid, workerid;  // companions of the chosen entries
    QString dates;                      // "yyyy-mm-dd", empty when none is shown
    int isuse = 1;
    int usbank = 0;
    QString texts;                      // as typed, without control characters
    // What the list row shows of the chosen entries.
    QString className, streetName, readerText;
};

// The message that refuses a save before the database is asked (a required
// field missing, bank deduction without bank details, no opening date or one
// the calendar has not), or empty.
QString checkCustomerInput(const CustomerInput &in);

// The list row of a customer as the dialogs hold it.
QStringList customerRowOf(const CustomerInput &in);

class TCustomerForm : public QDialog {
    Q_OBJECT
public:
    TCustomerForm(Session &session, ReportList &list, QWidget *parent);

    Session &session() { return m_session; }
    ReportList &list() { return m_list; }

    // The fields as they stand.
    CustomerInput input() const;

    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9;
    QSpinBox *SpinEdit1, *SpinEdit2;
    QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox5, *ComboBox6;
    // The hidden companions of ComboBox1..3: tid, sid and reader number.
    QStringList ComboBox_z1, ComboBox_z2, ComboBox_z3;
    TDayEdit *Date1;            // "建档日期", as typed
    QPlainTextEdit *Memo1;
    QPushButton *BitBtn1, *BitBtn2;

protected:
    // Empties the edits and the remarks, household 3, start reading 0, and
    // refills the lookup lists (nothing chosen). False, after
    // "数据库异常错误!", when the lists could not be read (what was read stays).
    bool resetFields();
    // Grid rows for controls of the subclass (below the fields).
    void addExtraRow(QWidget *w);
    void addButton(QWidget *b);
    // The tab order: the fields row by row, left to right, the remarks, then
    // `bottom` (the bottom row's controls left of the buttons) and "保存",
    // "退出".
    void setTabChain(const QList<QWidget *> &bottom);
    // Chooses the lookup entries whose companions are these keys.
    void chooseLookups(const QString &type0, const QString &streetid, const QString &workerid);

    Session &m_session;
    ReportList &m_list;

private:
    QGridLayout *m_grid;
    QHBoxLayout *m_extra;
    QHBoxLayout *m_buttons;
};

} // namespace customers
