#pragma once
// TUSE_AllDlg "用户记录汇总": everything recorded about one customer in a
// period, on six pages (reading sheets and bills, payments, deposits,
// deductions, meter changes, refunds). It only reads; each page exports.
#include <QDialog>
#include <QRect>
#include <array>

class QLineEdit;
class QPushButton;
class QTabWidget;
class ReportList;
class Session;
class TDayEdit;

class TUSE_AllDlg : public QDialog {
    Q_OBJECT
public:
    explicit TUSE_AllDlg(Session &session, QWidget *parent = nullptr);

    // Every showing: "to" today ("from" keeps its value), the six lists and
    // the customer number emptied; with a page area (the main window's page
    // control, in screen coordinates) the dialog takes its width less 5,
    // its height less 20, its left and a top of 60.
    void FormShow(const QRect &pageArea = {});
    // "查询"
    void BitBtn1Click();
    // "导出": the list of the page on show.
    void BitBtn10Click();
    // "退出"
    void BitBtn2Click();

    // Whether a customer numbered CustomerNum exists; a database failure is
    // reported and counts as no.
    bool CustomerExists();
    // Each empties its list and fills it from CustomerNum, DateFrom, DateTo;
    // a failure is reported and keeps the rows read. False on a failure.
    bool LoadBills();
    bool LoadPayments();
    bool LoadPrepayments();
    bool LoadDeductions();
    bool LoadMeterChanges();
    bool LoadRefunds();

    // The export's width digits and text mask of page `page` (0..5).
    static QString exportWidths(int page);
    static QString exportTextMask(int page);

    QString CustomerNum;
    QString DateFrom;
    QString DateTo;

    QLineEdit *Edit1;
    TDayEdit *Date1, *Date2;
    QPushButton *BitBtn1, *BitBtn10, *BitBtn2;
    QTabWidget *PageControl1;
    ReportList *ListView1, *ListView2, *ListView3, *ListView4, *ListView5, *ListView6;
    std::array<ReportList *, 6> lists() const
    {
        return {ListView1, ListView2, ListView3, ListView4, ListView5, ListView6};
    }

private:
    void FormCreate();

    Session &m_session;
};
