#pragma once
// TCHWatch_Dlg "用户更换水表": records a meter change through CHANGE_WATCH
// (the new meter number, the final volume still owed on the old meter),
// prints the change voucher, and lists, prints and exports past changes.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class ReportList;
class Session;
class TDayEdit;

class TCHWatch_Dlg : public QDialog {
    Q_OBJECT
public:
    TCHWatch_Dlg(Session &session, QWidget *parent = nullptr);

    // Every showing: the history from the first of this month to today, the
    // fitters offered anew from the meter readers.
    void FormShow();
    // Every closing: the search, the customer and the change are emptied.
    void FormClose();
    // "查询" of the change page: customers by number, name or address.
    void BitBtn2Click();
    // Double-click on a found customer: into the customer fields.
    void ListView1DblClick();
    // "保存": records the change (a day after the catalog's today refused before
    // anything is sent).
    void BitBtn3Click();
    // "查询" of the history page.
    void BitBtn4Click();
    // "打印": the voucher or the history, by the page on show.
    void BitBtn5Click();
    // "导出": the found customers or the history, by the page on show.
    void BitBtn11Click();
    // "退出"
    void BitBtn1Click();

    QTabWidget *PageControl1;
    // change page
    QComboBox *ComboBox1;       // "用户户号", "用户姓名", "家庭住址"
    QLineEdit *Edit1;           // keyword
    QPushButton *BitBtn2;
    ReportList *ListView1;
    QLineEdit *Edit2, *Edit3, *Edit4, *Edit5, *Edit6; // customer, name, old meter, phone, address
    QLineEdit *Edit7;           // "新水表编号"
    QSpinBox *SpinEdit1;        // "最后用水量"
    QComboBox *ComboBox3;       // "水表更换人"
    TDayEdit *DateX;            // "更换日期", as typed
    QPushButton *BitBtn3;
    // history page
    TDayEdit *Date1, *Date2;    // "日期时间从" ... "至"
    QLineEdit *Edit8;           // name
    QComboBox *ComboBox2;       // "补交水费": "否", "是"
    QPushButton *BitBtn4;
    ReportList *ListView2;
    // below the pages
    QPushButton *BitBtn11, *BitBtn5, *BitBtn1;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void FormCreate();
    void printVoucher();
    void printHistory();
    bool changeFilled() const;
    // The history's days, or a refusal naming the wrong one.
    bool historyDaysAccepted();

    Session &m_session;
};

// Shows the meter-change dialog of the session (one for the whole run).
void openMeterChangeDialog(Session &session, QWidget *parent);
