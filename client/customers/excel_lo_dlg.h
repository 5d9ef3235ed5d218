#pragma once
// TExcel_LoDlg "导入Excel抄表单": reads a filled reading sheet (the layout
// Texcel_cbDlg writes, .xlsx or .xls), shows and tests its rows, stages them
// in tmp_wnum under the workstation's key, has the catalog check them
// (get_testexcel) and stores the good ones as reading sheets
// (save_tmpToWnum); then shows the reading-sheet page and its query.
#include "client/foundation/report/workbook.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ReportList;
class Session;
class TDayEdit;
namespace report {
class Progress;
}

namespace excelsheet {

// ---- one data row's readings ---------------------------------------------------

// A whole number as the sheet holds it: a number cell whose value is whole,
// or a text cell that is decimal digits after trimming. nullopt for anything
// else (a fraction, a sign, letters, a date cell, an empty cell).
std::optional<qint64> wholeCell(const workbook::Cell &cell);

enum class RowFault {
    None,
    BadNumber,     // a reading that is no whole number in 0..10,000,000 (drawn red)
    StartAboveEnd, // the end below the start (drawn green)
};

// The start (column E) and end (column F) of one row through the reading
// check every reading passes.
RowFault checkRow(const workbook::Cell &start, const workbook::Cell &end);

// "第7行:起方或止方不是0到10000000之间的整数", "第7行:起方大于止方"; empty
// for None.
QString rowFaultText(int sheetRow, RowFault fault);

// ---- the check and the save ------------------------------------------------------

// Check values of a staged row (get_testexcel's cks).
enum ImportCheck { icDuplicate = 0, icOk = 1, icUnknownCustomer = 2, icOther = 3 };

struct CheckCounts {
    int duplicates = 0;   // cks 0
    int unknown = 0;      // cks 2
    int other = 0;        // cks 3
    QStringList otherReasons; // their reasons, each once, in sheet order
    bool clean() const { return duplicates == 0 && unknown == 0 && other == 0; }
};

// The error line of a check that found problems: "发现重复记录=d,户号错误记录=w"
// and, when rows were refused for other reasons, ",其他错误记录=n(reason;...)".
QString checkSummary(const CheckCounts &c);

// What storing answered: rt rows stored; the rows it refused on its own
// check as "customer:reason" lines.
struct SaveAnswer {
    int stored = 0;
    QStringList refused;
};

// The result shown after storing: "保存结果", a rule, "总数据量:", "保存成功:"
// (what was stored), "重复记录:", "户号错误:", and when there were any,
// "其他错误:" and "保存时拒绝:" with the refused rows one a line; CR LF
// between lines. The counts add up to the total.
QString saveResultText(int total, const CheckCounts &c, const SaveAnswer &a);

} // namespace excelsheet

class TExcel_LoDlg : public QDialog {
    Q_OBJECT
public:
    // Cells of a list row: the six shown, then hidden ones.
    enum Cell { cUsernum = 0, cUsername, cWatchnum, cLastdate, cStart, cEnd,
                cSheetRow, cFault, cCks, cReason, cCount };

    TExcel_LoDlg(Session &session, QWidget *parent = nullptr);

    // Every showing: file, reader fields, list and error line cleared, "保存".
    void FormShow();
    // "文件": a filled sheet into the list.
    void BitBtn1Click();
    // Loads the sheet of a file as "文件" does after the file was chosen.
    void LoadFile(const QString &path);
    // "保存" / "继续保存"
    void BitBtn2Click();
    // "取消"
    void BitBtn3Click();
    // Deletes the staging rows of the key; "数据库异常错误!" when it cannot.
    void ClearStaging(const QString &mac);

    QLineEdit *Edit1;           // the file
    QPushButton *BitBtn1;       // "文件"
    TDayEdit *DateEdit1;       // "抄表日期"
    QLineEdit *Edit2;           // "抄表员"
    QLineEdit *Edit3;           // "抄表员工号"
    QLineEdit *Edit4;           // "数据": the number of rows
    QGroupBox *GroupBox1;       // " 错误提示"
    QLabel *Label1;             // the error line
    ReportList *ListView1;
    QPushButton *BitBtn2;       // "保存" / "继续保存"
    QPushButton *BitBtn3;       // "取消"

    // Kept from the last load to the next.
    int BadNumberCount = 0;
    int StartAboveEndCount = 0;

    // The workstation's key for the staging rows, read once per save click:
    // the hardware address of Session::GetHostInfo unless a test set another.
    std::function<QString()> HostKey;
    // Progress of the staging; nullptr: a progress dialog.
    report::Progress *progress = nullptr;
    // Rows per staging statement.
    int chunkSize = 200;
    // What the last storing answered (tests).
    excelsheet::SaveAnswer lastSave;

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class Staged { Checked, Cancelled, Failed };
    Staged stageAndCheck(const QString &mac, excelsheet::CheckCounts &counts);
    void setError(const QString &text);
    void showCheckIcons();

    Session &m_session;
};

// Shows the import dialog of the session (one for the whole run).
void openExcelSheetImport(Session &session, QWidget *parent);
