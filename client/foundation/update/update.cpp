/*
 * Checks the stored client release against the running client's version and, when it is newer,
 * forces or offers an update, then downloads, checks and installs it in place of the program file.
 * CheckUpdate reads only the version and the mandatory flag. It leaves the full read of the row to
 * DownloadUpdate. DownloadUpdate does every check before it writes anything and ends by calling
 * the restart hook. makeRestartHook and execProgram build that hook: close the program, release
 * the single-instance lock, then replace the process.
 */
#include "update.h"

#include "replace.h"
#include "signing.h"

#include "client/foundation/session.h"
#include "common/messenger.h"
#include "common/text.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>
#include <vector>

namespace {

const QString kCaptionVersion = QStringLiteral("当前版本:");

// Box caption, for example "当前版本:1.0201".
QString ownVersionCaption()
{
    return kCaptionVersion + QLatin1String(clientversion::kClientVersionText);
}

} // namespace

UpdateResult CheckUpdate(Session &session, const QString &programPath, Messenger &msg,
                         const RestartHook &restart)
{
    // A missing row, an unreadable version or any database error gives NoRelease, so the operator
    // sees no box at all.
    int stored = 0;
    bool mandatory = false;
    try {
        const auto row = session.db().queryOne(QStringLiteral(
            "select about::text as about, isdown from bx_soft order by id limit 1"));
        if (!row)
            return UpdateResult::NoRelease;
        const auto v = clientversion::parse(row->text(QStringLiteral("about")));
        if (!v)
            return UpdateResult::NoRelease;
        stored = *v;
        mandatory = row->flag(QStringLiteral("isdown"));
    } catch (const DbError &) {
        return UpdateResult::NoRelease;
    }
    // Versions are whole ten-thousandths, so a stored 10201 against kClientVersion 10201 compares
    // equal and is UpToDate.
    if (stored <= clientversion::kClientVersion)
        return UpdateResult::UpToDate;

    const QString found = QStringLiteral("发现新的软件版本:") + clientversion::text(stored);
    // The answer to the mandatory box is ignored: it offers only Ok, and DownloadUpdate follows
    // whatever the operator does.
    if (mandatory) {
        // However the box is closed, the update goes on.
        msg.show(ownVersionCaption(), Messenger::Icon::Error,
                 found + QStringLiteral(",必须升级才能使用!"), Messenger::Ok, Messenger::Ok);
    } else if (msg.show(ownVersionCaption(), Messenger::Icon::Information,
                        found + QStringLiteral(",你要升级吗?"), Messenger::Yes | Messenger::No,
                        Messenger::Yes)
               != Messenger::Yes) {
        return UpdateResult::Declined;
    }
    return DownloadUpdate(session, programPath, msg, restart);
}

UpdateResult DownloadUpdate(Session &session, const QString &programPath, Messenger &msg,
                            const RestartHook &restart)
{
    // Each failing branch returns through this lambda, so every failure shows the same message and
    // yields Failed.
    auto failed = [&msg] {
        msg.show(QStringLiteral("提示"), Messenger::Icon::Information,
                 QStringLiteral("下载失败，请与管理员联系!"), Messenger::Ok, Messenger::Ok);
        return UpdateResult::Failed;
    };

    // Nothing is read or written unless the program file can be replaced.
    if (!selfupdate::programDirWritable(programPath))
        return failed();

    int version = 0;
    QByteArray image, signature;
    // sizes is whole kilobytes rounded down. For a 30000-byte image, 30000 / 1024 = 29 must equal
    // sizes. The -1 fallback can never equal a non-negative quotient.
    qint64 sizes = -1;
    QString digest;
    try {
        // Version, image and signature come from one reading of the row, so
        // the version checked is the version signed.
        const auto row = session.db().queryOne(QStringLiteral(
            "select about::text as about, sizes, soft, digest, signature from bx_soft order by id limit 1"));
        if (!row)
            return failed();
        const auto v = clientversion::parse(row->text(QStringLiteral("about")));
        if (!v)
            return failed();
        version = *v;
        sizes = row->integer(QStringLiteral("sizes"), -1);
        image = row->value(QStringLiteral("soft")).toByteArray();
        digest = row->text(QStringLiteral("digest"));
        signature = row->value(QStringLiteral("signature")).toByteArray();
    } catch (const DbError &) {
        return failed();
    }

    // Every check before anything is written.
    if (version <= clientversion::kClientVersion || image.isEmpty()
        || image.size() / 1024 != sizes || text::md5HexBytes(image) != digest)
        return failed();
    // The key is looked up for the program file's workstation. Without a key, nothing can be
    // verified and the update fails.
    const auto publicKey = release::workstationPublicKey(programPath);
    if (!publicKey || !release::verify(version, image, signature, *publicKey))
        return failed();

    // The image is first written beside the program and only then swapped in. If either step
    // fails, the result is Failed.
    if (!selfupdate::writeTempImage(programPath, image) || !selfupdate::ReplaceExe(programPath))
        return failed();

    // Set before the hook runs, so the close path it starts sees ForceClose.
    session.ForceClose = true;
    if (restart)
        restart(programPath);
    return UpdateResult::Replaced;
}

bool execProgram(const QString &programPath, const QStringList &args)
{
    // store owns the bytes for the whole call, so the char pointers in argv stay valid until
    // execv. argv[0] is the encoded program path, and argv ends with the null execv requires.
    std::vector<QByteArray> store;
    store.push_back(QFile::encodeName(programPath));
    for (const QString &a : args)
        store.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : store)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    // The new image starts with only the standard descriptors.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails. Close-on-exec only marks descriptors 3 and up, so the running
    // process keeps using them.
    return false;
}

RestartHook makeRestartHook(std::function<void()> closeNormally,
                            std::function<void()> releaseInstanceLock,
                            std::function<bool(const QString &)> exec)
{
    // Each step is optional and skipped when empty. The default exec passes this process's
    // arguments without argv[0] (mid(1)).
    return [closeNormally = std::move(closeNormally),
            releaseInstanceLock = std::move(releaseInstanceLock),
            exec = std::move(exec)](const QString &programPath) {
        if (closeNormally)
            closeNormally();
        if (releaseInstanceLock)
            releaseInstanceLock();
        if (exec)
            exec(programPath);
        else
            execProgram(programPath, QCoreApplication::arguments().mid(1));
    };
}
