#pragma once
// Texcel_cbDlg "生成批量抄表单": one workbook per meter reader listing the
// reader's active customers with their last reading, for the reader to write
// the end readings into; read back by TExcel_LoDlg.
//
// The sheet (first sheet of an .xlsx workbook):
//   A1 "单位名称:"  B1 unit name   C1 "抄表日期"    D1 reading day (a date cell)
//   A2 "抄表员"     B2 reader name C2 "抄表员工号"  D2 reader number (text)
//   row 4 the headers, from row 5 one customer a row: A number, B name,
//   C meter number, D last reading day (all text), E last reading (a
//   number: the start), F empty (the end reading), G address, H phone.
#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class Database;
class Session;
class TDayEdit;
namespace report {
class Progress;
}

namespace excelsheet {

// The layout's fixed texts and widths.
inline constexpr int kFirstDataRow = 5;
inline constexpr int kColumns = 8;
const QStringList &headers();       // "用户户号" ... "联系电话"
const QList<double> &columnWidths(); // A 15, B 20, C 15, D 15, E 8, F 8, G 15, H 15

struct SheetCustomer {
    QString usernum, username, watchnum, lastdate, homework, tel;
    qint64 lastnum = 0;
};

// One reader's workbook.
struct ReaderSheet {
    QString wnum;   // trimmed
    QString wname;  // trimmed
    QList<SheetCustomer> customers;
};

// The customers to list for a reading day: active (isuse 1), opened in a
// month before the day's month (first seven characters compared as text),
// of reader `wnum` unless it is empty (every reader); in reader and customer
// number order, each with its reader's number and name.
std::optional<QList<ReaderSheet>> loadReaderSheets(const Database &db, const QDate &day, const QString &wnum,
                                                   QString *error = nullptr);

// A name part made safe for a file name: "/", "\", NUL, other control
// characters and : * ? " < > | become "_", and no ".." is left.
QString safeFileNamePart(const QString &s);
// "(" + number + ")" + name + ".xlsx", both parts made safe.
QString sheetFileName(const QString &wnum, const QString &wname);
// The sheet's file in directory dir; nullopt when the joined path would not
// lie directly in dir.
std::optional<QString> sheetPath(const QString &dir, const QString &wnum, const QString &wname);

// Writes one reader's workbook to path. rowDone is called after each
// customer row; when it answers false the workbook is discarded (no file)
// and the answer is false with *cancelled set. False with *error set when
// the file cannot be written.
bool writeReaderSheet(const QString &path, const QString &unitName, const QDate &day, const ReaderSheet &sheet,
                      const std::function<bool()> &rowDone, bool *cancelled, QString *error);

} // namespace excelsheet

class Texcel_cbDlg : public QDialog {
    Q_OBJECT
public:
    Texcel_cbDlg(Session &session, QWidget *parent = nullptr);

    // Every showing: the reader list read anew, the reading day today.
    void FormShow();
    // "目录": the folder picker.
    void BitBtn1Click();
    // "确定": the workbooks.
    void BitBtn2Click();
    // "取消"
    void BitBtn3Click();

    QLineEdit *Edit1;             // the folder
    QPushButton *BitBtn1;         // "目录"
    QComboBox *ComboBox1;         // "全部抄表员", then "name    NO:number"
    QStringList WorkerNums;       // companion of ComboBox1: "0", then the numbers
    TDayEdit *DateTimePicker1;   // "抄表日期"
    QPushButton *BitBtn2, *BitBtn3;

    // Progress of the writing; nullptr: a progress dialog.
    report::Progress *progress = nullptr;
    // The files the last "确定" wrote, in order.
    QStringList lastWritten;

protected:
    void showEvent(QShowEvent *event) override;

private:
    Session &m_session;
};

// Shows the writer dialog of the session (one for the whole run).
void openExcelSheetWriter(Session &session, QWidget *parent);
