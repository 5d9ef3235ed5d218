#pragma once
// Client self-update through the database.
//
// An administrator uploads the running client, signed with a secret key
// file, into bx_soft (openSoftUpload). At every showing of the main window
// CheckUpdate compares the stored version with the client's own; when the
// stored one is newer it forces (mandatory) or offers the update, checks the
// image (size, MD5 digest, signature with the workstation's public key), puts
// it in place of the program file and hands over to the restart hook. Any
// failure leaves the running client and its program file as they were.
#include "version.h"

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class Session;
class Messenger;

// Shows the upload dialog TSoft_Dlg (one instance per session, kept for the
// whole run) modally over parent.
void openSoftUpload(Session &session, QWidget *parent);

// Called once the new image stands at programPath: closes the program through
// its normal close path and starts programPath in its place.
using RestartHook = std::function<void(const QString &programPath)>;

enum class UpdateResult {
    NoRelease,   // nothing stored (or the row could not be read)
    UpToDate,    // the stored version is not newer than the client's
    Declined,    // an offered update the operator turned down
    Failed,      // download, check or replacement failed; the client goes on
    Replaced,    // the program file holds the new image; the hook was called
};

// TForm1.CheckUpdate: programPath is the running program file
// (QCoreApplication::applicationFilePath()), msg the program's messenger.
// Sets session.ForceClose before calling restart.
UpdateResult CheckUpdate(Session &session, const QString &programPath, Messenger &msg,
                         const RestartHook &restart);

// TForm1.DownloadUpdate: reads, checks and installs the stored release, then
// calls restart; shows "下载失败，请与管理员联系!" on any failure.
UpdateResult DownloadUpdate(Session &session, const QString &programPath, Messenger &msg,
                            const RestartHook &restart);

// Replaces this process by programPath with args (execv). Descriptors other
// than 0 to 2 are closed in the new image. Returns only on failure.
bool execProgram(const QString &programPath, const QStringList &args);

// The production hook, in this order: closeNormally (ForceClose is set, so
// the close path skips its question, writes the exit log row and logs out),
// releaseInstanceLock (the single-instance lock, which the new image takes
// again), exec (default: execProgram with this process's arguments). When
// exec returns, the hook returns and the closed program ends as usual.
RestartHook makeRestartHook(std::function<void()> closeNormally,
                            std::function<void()> releaseInstanceLock,
                            std::function<bool(const QString &programPath)> exec = {});
