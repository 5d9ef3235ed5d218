#pragma once
// The main window's tables, kept as data: the six function groups of the
// accordion, the navigation codes with their captions and gating rights, what
// each code does, the fee-bills and records page set-ups per code, the main
// menu, and the first column layouts of the page lists.
#include "client/foundation/reportlist.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

class Session;

namespace shell {

struct NavGroup {
    int group;          // 1..6, top to bottom
    QString objectName; // the header's name
    QString caption;
};
const std::array<NavGroup, 6> &navGroups();

// What choosing a navigation code does.
enum class NavKind {
    Page0,        // show the customers page
    Page0Dialog,  // show the customers page, then the code's dialog
    HomeDialog,   // show the home page, then the code's dialog
    Page1,        // show the reading-entry page
    Page4,        // show the reading-sheets page
    Cash,         // the cash dialog, with the selected fee-bill customer when there is one
    FeeBills,     // fee-bills page set-up
    Records,      // records page set-up
    Statistics,   // statistics page set-up (filled from outside)
};

struct NavItem {
    int group;
    int code;
    QString caption;
    QList<int> gate; // rights; holding any one of them opens the item
    NavKind kind;
};

const QList<NavItem> &navItems();
QList<NavItem> navItemsOf(int group);
const NavItem *navItem(int code);
bool navAllowed(const NavItem &item, const Session &session);
// The item's right flag as the list carries it: "-1" open, "0" closed.
inline QString rightFlag(bool allowed) { return allowed ? QStringLiteral("-1") : QStringLiteral("0"); }

// Fee-bills page (page 2) set-up of codes 32, 33, 35, 43.
struct FeeBillsSetup {
    int code;
    ReportColumn column9;        // caption, width, alignment
    bool setColumn10;            // column 10 titled and sized, alignment kept
    ReportColumn column10;
    bool deduct;                 // P3_BKF "扣款" shown
    bool notice;                 // P3_PRINT2 "通知单" shown
    bool batchDeduct;            // P3_BAllKF "批量扣款" shown
};
const FeeBillsSetup *feeBillsSetup(int code);

// Records page (page 3) set-up of codes 34, 42, 44, 45, 61, 62, 63.
struct RecordsSetup {
    enum class Update { Hidden, Enabled, WithRight17 };
    int code;
    std::array<QString, 5> captions; // columns 2, 3, 4, 5 and 7
    QStringList buttons;             // the buttons shown, by object name
    Update update;                   // P4_Bupdate "修改"
};
const RecordsSetup *recordsSetup(int code);
// The nine record buttons with their captions, in order.
const QList<std::pair<QString, QString>> &recordsButtons();
// The columns of the records list that the set-up retitles.
inline constexpr std::array<int, 5> kRecordsTitledColumns{2, 3, 4, 5, 7};

// The main menu.
enum class MenuAction { Password, Lock, Exit, Calculator, Help, Dispatch };
struct MenuEntry {
    QString objectName; // N2, N23, ...
    QString caption;
    MenuAction action;
    bool homeFirst;     // the home page is shown before the dialog
    bool separatorAfter;
};
struct MenuDef {
    QString objectName;
    QString caption;
    int right;          // 0: always enabled; else the whole menu needs it
    QList<MenuEntry> entries;
};
const QList<MenuDef> &mainMenu();

// The first layout of page list n (1..6).
QList<ReportColumn> pageColumns(int list);

// The fee-bills locate choices.
QStringList feeBillsLocateFields();

} // namespace shell
