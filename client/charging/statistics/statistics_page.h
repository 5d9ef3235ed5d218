#pragma once
// The statistics page of the main window (TabSheet7, ListView6): the five
// reports of navigation codes 51 to 55, each with its parameter panel
// (P7_Panel1 to P7_Panel5) and its "统计" button, the date presets "年度" and
// "月度" of the user statistics, "导出" and "打印".
//
// The page's controls are made by a create hook of the main window; the
// navigation codes run setupPage. What the reports compute and how they
// print is in statistics_reports.h.
#include "client/charging/statistics/statistics_reports.h"

#include <QObject>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class ReportList;
class TDayEdit;
class TForm1;

namespace shell {
class Dispatch;
}

class TStatisticsPage : public QObject {
    Q_OBJECT
public:
    explicit TStatisticsPage(TForm1 &form);

    static TStatisticsPage *of(TForm1 &form);

    // The page set-up of a navigation code 51 to 55: the code, an empty
    // list, the code's column set, its panel alone, the panel's presets,
    // the page shown.
    void setupPage(int code);

    // "统计" of each panel.
    void userStatClick();        // P7_Panel3, code 51
    void readingStatClick();     // P7_Panel2, code 52
    void collectionStatClick();  // P7_Panel1, code 53
    void cashStatClick();        // P7_Panel4, code 54
    void ledgerStatClick();      // P7_Panel5, code 55
    // Presets of the user statistics: "年度", "月度".
    void P7_ByearClick();
    void p7_BmonClick();
    // "导出", "打印".
    void P7_ExcelClick();
    void P7_PrintClick();

    // The choices of the panels.
    statistics::Period collectionPeriod() const;
    statistics::Period cashPeriod() const;
    statistics::LedgerView ledgerView() const;
    bool readingYearMode() const;
    // The report whose panel is visible; 0 when none is.
    int visibleReport() const;

    ReportList *ListView6;
    // P7_Panel3: user statistics
    QComboBox *p7_ComboBox1;                 // "统计方式"
    TDayEdit *p7_Date1, *p7_Date2;          // "统计日期从" ... "至"
    QPushButton *P7_BUser;
    // P7_Panel2: reading statistics
    QRadioButton *p7_RadioButton2;           // "全体抄表员月统计"
    QRadioButton *p7_RadioButton1;           // "年度统计"
    QLabel *p7_Label3;                       // "统计月份" / "统计年份"
    TDayEdit *p7_Date3;
    QComboBox *p7_ComboBox2;                 // the readers' names
    QComboBox *p7_ComboBox_z2;               // hidden: their numbers
    QPushButton *P7_BReading;
    // P7_Panel1: collections
    QRadioButton *p7_RadioButton4, *p7_RadioButton5, *p7_RadioButton6; // "日扣款统计", "月扣款统计", "年扣款统计"
    TDayEdit *P7_Date4;
    QPushButton *P7_BCollection;
    // P7_Panel4: cash
    QRadioButton *p7_RadioButton7, *p7_RadioButton8, *p7_RadioButton9; // "日报表", "月报表", "年报表"
    TDayEdit *P7_Date6;
    QPushButton *P7_BCash;
    // P7_Panel5: yearly ledger
    QSpinBox *p7_SpinEdit1;                  // the year
    QRadioButton *p7_RadioButton10;          // "按月实际收费统计"
    QRadioButton *p7_RadioButton11;          // "按月实际用水量统计"
    QPushButton *P7_BLedger;
    // Below the panels.
    QPushButton *P7_Byear, *p7_Bmon;         // "年度", "月度" (with P7_Panel3 only)
    QPushButton *P7_Excel, *P7_Print;        // "导出", "打印"

private:
    void readingModeChanged();
    void collectionPeriodChanged();
    void cashPeriodChanged();
    void ledgerViewChanged();
    void fillReaders();
    // Empties the list and fills it with what make returns; a failure
    // (database or argument) leaves the list empty and shows text.
    template <typename Make>
    void runReport(Make &&make, const QString &caption, const QString &text);

    TForm1 &m_form;
};

namespace charging {
// Fills the statistics entries into the table; called once at start-up,
// before the main window is made.
void registerStatistics(shell::Dispatch &dispatch);
} // namespace charging
