#pragma once
// The one table from the main window's menu entries, navigation codes, page
// buttons and show-time steps to the code that carries them out.
//
// The shell runs its own functions itself (pages, password, lock, exit,
// calculator, help). Everything that belongs to another area is looked up
// here by a fixed key; an entry nobody has filled does nothing. An area fills
// its entries once at start-up, before the windows are made, e.g.
//
//     shell::dispatch().set(shell::key::Streets, [](const shell::ActionContext &c) {
//         openStreetDialog(c.session, c.parent);
//     });
//     shell::dispatch().setCode(31, [](const shell::ActionContext &c) {
//         openCashDialog(c.session, c.parent, c.customer);
//     });
//     shell::dispatch().addCreateHook([](TForm1 &f) { buildFeeBillsPage(f); });
#include <QHash>
#include <QString>
#include <QStringList>
#include <QList>
#include <functional>

class QWidget;
class Session;
class TForm1;

namespace shell {

// What a handler is given.
struct ActionContext {
    TForm1 &form;      // the main window (Form1)
    Session &session;  // the same object as a Session: what dialogs take
    QWidget *parent;   // the parent for a dialog (the main window)
    int code = 0;      // the navigation code; 0 for a menu entry or button
    QString caption;   // the navigation item's or menu entry's caption
    QString customer;  // code 31 only: customer number to look up first, or empty
};

using Handler = std::function<void(const ActionContext &)>;
using CreateHook = std::function<void(TForm1 &)>;

// Keys of the entries other areas fill.
namespace key {
// Menu "参数设置" (right 21).
inline const QString Streets = QStringLiteral("街道设置");
inline const QString Workers = QStringLiteral("抄表员设置");
inline const QString PriceClasses = QStringLiteral("水价分类设置");
inline const QString Surcharges = QStringLiteral("附加费设置");
inline const QString LateFee = QStringLiteral("滞纳金设置");
// Menu "系统管理员功能" (right 23).
inline const QString BasicSettings = QStringLiteral("基本参数设置");
inline const QString Operators = QStringLiteral("管理人员设置");
inline const QString OperationLog = QStringLiteral("日志管理");
inline const QString UploadClient = QStringLiteral("上传客户端软件");
// Menu "辅助工具".
inline const QString Notebook = QStringLiteral("记事本");
inline const QString AddressBook = QStringLiteral("通讯录");
inline const QString BackgroundPicture = QStringLiteral("自选背景图片");
// Steps of the main window's show handler, in this order.
inline const QString LoadHomePicture = QStringLiteral("主页图片");
inline const QString CheckUpdate = QStringLiteral("检查更新");
} // namespace key

class Dispatch {
public:
    Dispatch();

    // Fills (or with an empty handler empties) the entry of a key. False, and
    // a warning, for a key the table does not know.
    bool set(const QString &key, Handler handler);
    // Navigation codes whose dialog or page set-up belongs to another area:
    // 12, 13, 14, 21, 23, 25, 31, 36, 37, 41 and 51 to 55.
    bool setCode(int code, Handler handler);
    // Runs after the main window has made its own widgets, in the order added.
    void addCreateHook(CreateHook hook) { m_createHooks << std::move(hook); }

    // False when the entry is empty (nothing was done).
    bool run(const QString &key, const ActionContext &context) const;
    bool runCode(int code, const ActionContext &context) const;
    void runCreateHooks(TForm1 &form) const;

    bool has(const QString &key) const { return bool(m_named.value(key)); }
    bool hasCode(int code) const { return bool(m_codes.value(code)); }
    bool knows(const QString &key) const { return m_named.contains(key); }
    bool knowsCode(int code) const { return m_codes.contains(code); }
    QStringList keys() const;
    QList<int> codes() const;

    // Empties every entry and hook (tests).
    void clear();

private:
    QHash<QString, Handler> m_named;
    QHash<int, Handler> m_codes;
    QList<CreateHook> m_createHooks;
};

// The program's table.
Dispatch &dispatch();

// Keys of the main window's page buttons and list double-clicks: the object
// name of the button ("P4_BQUERY") or "ListViewNDblClick".
QStringList pageButtonKeys();

} // namespace shell
