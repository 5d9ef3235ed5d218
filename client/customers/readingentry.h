#pragma once
// The reading-entry page of the main window (TabSheet2, "未抄表用户"): the
// customers without a reading in a month, the entry of one reading per
// customer and month, the missed readings, locate, print and export.
//
// The page's controls are made by a create hook of the main window and live
// on its page; the handlers carry the main window's names.
#include <QObject>
#include <QString>
#include <QVariantList>

class QComboBox;
class TDayEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class ReportList;
class TForm1;

class TReadingEntryPage : public QObject {
    Q_OBJECT
public:
    // Builds the page's controls on the main window's TabSheet2.
    explicit TReadingEntryPage(TForm1 &form);

    // The page of a main window (nullptr before the hook ran).
    static TReadingEntryPage *of(TForm1 &form);

    // "查询": the customers of the month without a reading.
    void p2_BresetClick();
    // "漏抄查询": the readings of the month that were missed.
    void p2_BitBtn9Click();
    // Double-click on a row: the customer into the entry fields.
    void ListView2DblClick();
    // "提交抄表": stores the reading.
    void p2_bsaveClick();
    // "定位"
    void BitBtn4Click();
    // "打印"
    void BitBtn5Click();
    // "导出列表"
    void BitBtn6Click();

    // ---- controls
    TDayEdit *p2_Month;           // "月份", shown "yyyy年mm月"
    QComboBox *p2_ComboBox1;      // filter mode: "用户户号", "用户姓名", "抄 表 员"
    QLineEdit *p2_Edit1;          // filter text
    QPushButton *p2_Breset;       // "查询"
    QPushButton *BitBtn5;         // "打印"
    QLineEdit *p2_EUsernum, *p2_EName, *p2_EWatch, *p2_EWorker, *p2_ELastDate, *p2_ETel, *p2_EHome;
    QLineEdit *p2_EWnum;          // hidden: the reader's number
    TDayEdit *p2_Date1;           // "抄表日期" (the main window's picker stays hidden, kept in step)
    QSpinBox *p2_SpinStart;       // "本月起方" (the customer's last reading; read-only)
    QSpinBox *p2_SpinEnd;         // "本月止方"
    QPushButton *p2_bsave;        // "提交抄表"
    QPushButton *BitBtn6;         // "导出列表"
    QComboBox *p2_ComboBox2;      // locate column
    QLineEdit *p2_Edit2;          // locate text
    QPushButton *BitBtn4;         // "定位"
    QLabel *P2_LABEL1;            // "当前用户数:[n]户"
    QPushButton *p2_BitBtn9;      // "漏抄查询"
    ReportList *ListView2;

private:
    void fill(const QString &procedure, const QVariantList &args);
    void clearEntry();
    void refreshCount();

    TForm1 &m_form;
};
