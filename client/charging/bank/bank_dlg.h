#pragma once
// TBank_Dlg "银行批量扣款" (navigation code 36): imports the bank
// withholding file the bank returned, lists the bank-deduction customers in
// arrears as of the file's day, matches the file's rows field by field with
// the lines recorded when the file was exported, and settles every passed
// customer with one bank deduction.
#include "client/charging/bank/bankexport.h"

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class ReportList;
class Session;
class TForm1;

namespace report {
class Progress;
}
namespace shell {
class Dispatch;
}

class TBank_Dlg : public QDialog {
    Q_OBJECT
public:
    explicit TBank_Dlg(Session &session, QWidget *parent = nullptr);

    // Every showing starts empty: both lists and every counter.
    void FormShow();
    // "导入文件"
    void BitBtn1Click();
    // "比较数据"
    void BitBtn2Click();
    // "确认扣款"
    void BitBtn3Click();
    // "退出"
    void BitBtn4Click();
    // (Re)builds the arrears list as of the settlement day; false (and
    // "数据库异常错误!") when the database failed.
    bool LoadArrears();

    // Whether arrears row `row` passed the last compare.
    bool passed(int row) const;

    // Import list: "用户户号", "银行账号", "用户姓名", "实收金额", "结果".
    ReportList *ListView1;
    // Arrears list (cells: see bank::arrearsCells), marked passed or not.
    ReportList *ListView3;
    QLineEdit *Edit1; // "欠费用户人数"
    QLineEdit *Edit2; // "通过人数"
    QLineEdit *Edit3; // "未通过人数"
    QLineEdit *Edit4; // "信息:导出日期"
    QLineEdit *Edit5; // "已扣户数": rows read from the file
    QLineEdit *Edit6; // "结算日期"
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3, *BitBtn4;

    // Progress of the deduction run; nullptr: a progress dialog.
    report::Progress *progress = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showFileRows();
    void showCounters();
    void setResult(int fileRow, const QString &text);

    Session &m_session;
    bank::ReturnedFile m_file;
    QDate m_day;
    std::vector<bank::Line> m_lines;
    std::vector<bank::Arrears> m_arrears;
    bank::Match m_match;
};

// TForm1.ExportBankExcel: the bank withholding file from the bank-deduction
// list (code 35) of the main window, as of the day the list was made.
void ExportBankExcel(TForm1 &form);

// Shows the bank dialog of the session (one for the whole run).
void openBankDialog(Session &session, QWidget *parent);
// Navigation code 36 and the bank format of code 35's export.
void registerBankExchange(shell::Dispatch &dispatch);
