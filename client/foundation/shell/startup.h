#pragma once
// Start-up of the client: one instance per user session, the application
// style, the login form and the main window, and the logout on every way out.
#include <QString>

#include <functional>

class QLockFile;
class QStyle;

namespace shell {

// The lock file that keeps a second start by the same user out (in the
// user's runtime directory, see runtimedir::lockPath); empty when there is
// no such directory.
QString instanceLockPath();

// Takes the lock; when another running client holds it, shows
// "注意：岚溪水费管理系统已在运行中!" and gives false. A lock left by a client
// that died is taken over. When no lock file can be made at all the client
// runs (true).
bool claimSingleInstance(QLockFile &lock);

// The one look of every window of the client, made anew for the caller to
// own: password edits show "*" for each character typed.
QStyle *applicationStyle();

// The program: returns its exit code (1 when another client is running).
// fillDispatch, when given, fills the dispatch table once the single-instance
// lock is held and before the windows are made (it is handed the lock, which
// the self-update releases).
int runClient(int argc, char **argv, const std::function<void(QLockFile &)> &fillDispatch = {});

} // namespace shell
