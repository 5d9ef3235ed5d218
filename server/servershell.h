#pragma once
// The login server as a whole: its services and its windows, created in the
// order the login service relies on (version window, service window, which
// binds the socket, settings dialog, which connects the database, backup and
// restore dialogs), and the tray menu wired to them.
#include "backupdlgs.h"
#include "catalogtools.h"
#include "mainform.h"
#include "presence.h"
#include "serversettings.h"
#include "serviceconnection.h"
#include "services.h"
#include "setupdlg.h"
#include "versionform.h"

#include <QLockFile>
#include <QObject>
#include <functional>
#include <memory>

struct ServerOptions {
    QString dir;   // where Server.ini lives (the program's directory)
    QString catalog = QString::fromLatin1(connstring::kCatalog);
    PresenceOptions presence;
    bool trayAvailable = true;
    int versionHideMs = 3000;
    // How often a failed start-up connection is tried again.
    int connectRetryMs = TSetup_Dlg::kDefaultRetryMs;
};

// Replaceable services; each null one is the program's own.
struct ServerServices {
    FileChooser *chooser = nullptr;
    ProcessLauncher *launcher = nullptr;
    LocalClock *clock = nullptr;
    TickSource *ticks = nullptr;
    // Where the server reports its database connection state and refused
    // logins (one line each, control characters escaped); empty: standard
    // error.
    std::function<void(const QString &)> report;
};

class ServerShell : public QObject {
    Q_OBJECT

    // The program's own services, declared first so that they outlive
    // everything that uses them; the ones given in ServerServices win.
    SystemTicks m_systemTicks;
    QtProcessLauncher m_qtLauncher;
    QtFileChooser m_qtChooser;
    SystemClock m_systemClock;
    ServerServices m_services;
    ServerOptions m_options;

public:
    explicit ServerShell(ServerOptions options, ServerServices services = {});
    ~ServerShell() override;

    // Runs the windows' creation handlers in their order and shows the
    // version window.
    void start();

    SettingsFile settings;
    ServiceConnection service;
    DbLoginCheck loginCheck;
    PresenceService presence;
    CatalogTools tools;

    TForm1 Form1;
    TMainForm MainForm;
    TSetup_Dlg Setup_Dlg;
    TBack_Dlg Back_Dlg;
    TReset_Dlg Reset_Dlg;

private:
    // One line to the report channel (standard error unless given), its
    // control characters escaped.
    void report(const QString &line) const;
    // The state whose text the window and the log show (Working: none).
    ProgramLoginState::Kind m_shownState = ProgramLoginState::Working;

signals:
    // The version window closed ("退出" or a successful restore): the
    // program ends. The presence service tells every listed client as the
    // shell goes.
    void finished();
};

// The lock file that keeps the server to one instance per user, which on a
// desktop is one per computer (in the user's runtime directory, see
// runtimedir::lockPath); empty when there is no such directory.
QString instanceLockPath();
// Takes the lock for as long as the returned object lives. When another
// running server holds it, shows "注意：岚溪水费管理服务器已在运行中!" and
// returns null. When no lock file can be made at all the server runs without
// one (an unlocked object is returned).
std::unique_ptr<QLockFile> claimSingleInstance(const QString &path = instanceLockPath());
