#pragma once
// The main window: the session context of the running client (Form1) and its
// frame: menus gated by rights, the accordion of function groups with the
// navigation list, the seven pages and the status bar.
//
// Dialogs take a Session& (this window is one); page code reaches the pages'
// widgets through the global Form1 or the TForm1& of a dispatch handler.
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "dispatch.h"
#include "services.h"

#include <QMainWindow>
#include <array>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;
class TDayEdit;
class TForm2;
class TLock_Dlg;
class Tpass_Dlg;

class TForm1 : public QMainWindow, public Session {
    Q_OBJECT
public:
    // Page indexes of PageControl1.
    enum Page { PageCustomers = 0, PageReadings = 1, PageFeeBills = 2, PageRecords = 3,
                PageSheets = 4, PageHome = 5, PageStatistics = 6 };

    explicit TForm1(shell::Services services = {}, QWidget *parent = nullptr);
    ~TForm1() override;

    // The login form whose Logout the close path calls and whose closing ends
    // the program.
    void setLoginForm(TForm2 *form) { m_login = form; }
    const shell::Services &services() const { return m_services; }
    shell::Launcher &launcher() const;

    // ---- session fields owned by the window
    int CurrentGroup = 1;

    // ---- menus
    QMenu *MenuSystem = nullptr;  // "系统"
    QMenu *MenuParams = nullptr;  // "参数设置" (right 21)
    QMenu *MenuAdmin = nullptr;   // "系统管理员功能" (right 23)
    QMenu *MenuTools = nullptr;   // "辅助工具"
    QMenu *MenuHelp = nullptr;    // "技术支持"
    // An entry by its caption ("街道设置") or object name ("N10").
    QAction *menuAction(const QString &captionOrName) const;

    // ---- accordion
    QWidget *Panel1 = nullptr;
    std::array<QToolButton *, 6> GroupHeaders{}; // groups 1..6, top to bottom
    QToolButton *FlatPanel1 = nullptr, *FlatPanel2 = nullptr, *FlatPanel3 = nullptr,
                *FlatPanel4 = nullptr, *FlatPanel5 = nullptr, *FlatPanel6 = nullptr;
    ReportList *LX_ListView1 = nullptr;
    static constexpr int kHeaderHeight = 41;

    // ---- pages
    QStackedWidget *PageControl1 = nullptr;
    std::array<QWidget *, 7> TabSheets{};
    ReportList *ListView1 = nullptr, *ListView2 = nullptr, *ListView3 = nullptr,
               *ListView4 = nullptr, *ListView5 = nullptr, *ListView6 = nullptr;
    // Each page: a title row, the list, and a bar under it. Areas that own a
    // page add their own controls to its bars (see dispatch.h create hooks).
    std::array<QHBoxLayout *, 7> TopBars{};
    std::array<QHBoxLayout *, 7> BottomBars{};
    // customers page
    QPushButton *T0_ADD = nullptr, *T0_update = nullptr, *T0_DEL = nullptr;
    QLabel *T0_Label1 = nullptr;
    // reading entry page
    TDayEdit *p2_Date1 = nullptr;
    // fee-bills page
    QLabel *Label3 = nullptr;
    QComboBox *p3_ComboBox1 = nullptr;
    QLineEdit *p3_Edit1 = nullptr;
    QPushButton *P3_BKF = nullptr, *P3_PRINT2 = nullptr, *P3_BAllKF = nullptr;
    TDayEdit *p3_Date1 = nullptr;
    // records page
    QLabel *Label4 = nullptr;
    QLabel *P4_Label = nullptr;
    QPushButton *P4_BQUERY = nullptr, *P4_Bresert = nullptr, *P4_Excel = nullptr,
                *P4_OutMoney = nullptr, *P4_Bupdate = nullptr, *P4_FPH = nullptr,
                *P4_EMONEY = nullptr, *P4_BText = nullptr, *P4_DEL = nullptr;
    QPushButton *recordsButton(const QString &objectName) const;
    // reading sheets page
    QPushButton *P5_BRESET = nullptr;
    // home page
    QLabel *Image1 = nullptr;
    // statistics page
    std::array<QWidget *, 5> P7_Panels{}; // P7_Panel1..5
    TDayEdit *p7_Date2 = nullptr, *p7_Date3 = nullptr, *P7_Date4 = nullptr, *P7_Date6 = nullptr;
    // status bar panel 0
    QLabel *StatusPanel0 = nullptr;

    Tpass_Dlg *pass_Dlg = nullptr;
    TLock_Dlg *Lock_Dlg = nullptr;

    // ---- the window's life
    // After the login, before the window is shown: settings, status bar,
    // rights on menus and buttons, the navigation, home picture, update check.
    void FormShow();
    // The close path: the question (unless ForceClose), the exit row, the
    // tariff tables released, the logout, the end of the program. False when
    // the operator answered "否": nothing changed.
    bool FormCloseQuery();
    bool closing() const { return m_closing; }

    // ---- accordion and navigation
    void BuildNavGroup(int group);
    void FlatPanel1Click() { BuildNavGroup(5); }
    void FlatPanel2Click() { BuildNavGroup(4); }
    void FlatPanel3Click() { BuildNavGroup(3); }
    void FlatPanel4Click() { BuildNavGroup(2); }
    void FlatPanel5Click() { BuildNavGroup(1); }
    void FlatPanel6Click() { BuildNavGroup(6); }
    void Panel1Resize();
    // The navigation column's width: its longest caption, in any group, whole.
    int navPanelWidth() const;
    // The dispatcher: acts on the selected navigation item.
    void LX_ListView1Click();
    // Selects the item of code in its group (opening the group) and acts on
    // it as a click does; false when there is no such code.
    bool clickNavCode(int code);

    // ---- pages
    void showPage(int index);
    void showHome() { showPage(PageHome); }
    int currentPage() const;

    // ---- menu handlers
    void N2Click();  // 密码维护
    void N23Click(); // 系统锁定
    void N3Click();  // 退出系统
    void N27Click(); // 计算器
    void N8Click();  // 使用帮助
    void runMenuEntry(const QString &caption);

    // The context handed to dispatch handlers.
    shell::ActionContext context(int code = 0, const QString &caption = {}, const QString &customer = {});

    // Ends the program: the login form closes (the login form's own path).
    void endProgram();

protected:
    void closeEvent(QCloseEvent *event) override;
    void setupLoaded() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildAccordion();
    void buildPages();
    QWidget *makePage(int index, const QString &name, ReportList *list);
    QPushButton *pageButton(int page, const QString &name, const QString &caption, bool top = true);
    void setupFeeBills(int code, const QString &caption);
    void setupRecords(int code, const QString &caption);
    void applyRights();

    shell::Services m_services;
    std::unique_ptr<shell::Launcher> m_ownLauncher;
    TForm2 *m_login = nullptr;
    QVBoxLayout *m_accordion = nullptr;
    QHash<QString, QAction *> m_actions;
    bool m_closing = false;
};

// The main window of the running client.
extern TForm1 *Form1;
