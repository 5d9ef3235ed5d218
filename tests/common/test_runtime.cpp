// The per-user runtime directory that holds the programs' locks, and message
// boxes where nobody can see them (this test runs offscreen).
#include "common/messenger.h"
#include "common/runtimedir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// What f writes to standard error (file descriptor 2).
QByteArray stderrOf(const std::function<void()> &f)
{
    QTemporaryFile file;
    if (!file.open())
        return "<no file>";
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file.handle(), 2);
    f();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    file.seek(0);
    return file.readAll();
}

// Restores one environment variable when it goes.
class EnvGuard {
public:
    explicit EnvGuard(const char *name) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_value;
};

} // namespace

class TestRuntime : public QObject {
    Q_OBJECT

private slots:
    void chooseDirectory_data()
    {
        // xdg: what XDG_RUNTIME_DIR says, relative to a fresh directory
        // ("" unset; "/rel" is taken literally as a relative path "rel").
        // fallback: what already lies at qnw-runtime-<uid>. otherUser: the
        // directories belong to this user, the question is asked for another.
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<bool>("otherUser");
        QTest::addColumn<QString>("expected"); // "xdg", "fallback" or "" (none)

        QTest::newRow("session directory") << "xdg" << "" << false << "xdg";
        QTest::newRow("session directory, trailing slash") << "xdg/" << "" << false << "xdg";
        QTest::newRow("unset") << "" << "" << false << "fallback";
        QTest::newRow("missing") << "missing" << "" << false << "fallback";
        QTest::newRow("relative") << "/rel" << "" << false << "fallback";
        QTest::newRow("a file, not a directory") << "file" << "" << false << "fallback";
        QTest::newRow("fallback already there") << "" << "private" << false << "fallback";
        QTest::newRow("fallback too open is narrowed") << "" << "wide" << false << "fallback";
        QTest::newRow("fallback is a file") << "" << "file" << false << "";
        QTest::newRow("fallback is a link") << "" << "link" << false << "";
        QTest::newRow("another user's directories") << "xdg" << "" << true << "";
        QTest::newRow("another user's fallback") << "" << "private" << true << "";
    }

    void chooseDirectory()
    {
        QFETCH(QString, xdg);
        QFETCH(QString, fallback);
        QFETCH(bool, otherUser);
        QFETCH(QString, expected);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDir top(root.path());
        QVERIFY(top.mkdir(QStringLiteral("xdg")));
        QVERIFY(top.mkdir(QStringLiteral("tmp")));
        QFile(top.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
        QVERIFY(QFile::exists(top.filePath(QStringLiteral("file"))));

        const uint uid = ::geteuid() + (otherUser ? 1 : 0);
        const QString tmp = top.filePath(QStringLiteral("tmp"));
        const QString own = tmp + QStringLiteral("/qnw-runtime-%1").arg(uid);
        const QByteArray ownPath = QFile::encodeName(own);
        if (fallback == QLatin1String("private") || fallback == QLatin1String("wide")) {
            QCOMPARE(::mkdir(ownPath.constData(), 0700), 0);
            QCOMPARE(::chmod(ownPath.constData(), fallback == QLatin1String("wide") ? 0755 : 0700), 0);
        } else if (fallback == QLatin1String("file")) {
            QFile(own).open(QIODevice::WriteOnly);
        } else if (fallback == QLatin1String("link")) {
            QVERIFY(QFile::link(top.filePath(QStringLiteral("xdg")), own));
        }

        QString given;
        if (xdg.startsWith(u'/'))
            given = xdg.mid(1);
        else if (!xdg.isEmpty())
            given = top.filePath(xdg);

        const QString got = runtimedir::choose(given, tmp, uid);
        if (expected == QLatin1String("xdg")) {
            QCOMPARE(got, top.filePath(QStringLiteral("xdg")));
            QVERIFY(!QFile::exists(own)); // nothing made in the temporary directory
        } else if (expected == QLatin1String("fallback")) {
            QCOMPARE(got, own);
            QVERIFY(QFileInfo(own).isDir());
            QCOMPARE(modeOf(own), 0700);
        } else {
            QCOMPARE(got, QString());
        }
        if (fallback == QLatin1String("link"))
            QCOMPARE(QFileInfo(own).symLinkTarget(), top.filePath(QStringLiteral("xdg")));
    }

    // The process's own choice: without XDG_RUNTIME_DIR it makes its
    // directory in TMPDIR and sets the variable, so that the programs it
    // starts use the same locks.
    void ensureSetsTheVariable()
    {
        const EnvGuard xdgGuard("XDG_RUNTIME_DIR");
        const EnvGuard tmpGuard("TMPDIR");
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));

        const QString own = tmp.filePath(QStringLiteral("qnw-runtime-%1").arg(::geteuid()));
        QCOMPARE(runtimedir::ensure(), own);
        QCOMPARE(qEnvironmentVariable("XDG_RUNTIME_DIR"), own);
        QCOMPARE(runtimedir::lockPath(QStringLiteral("tapserver.lock")), own + QStringLiteral("/tapserver.lock"));

        // A usable session directory is kept as it is.
        QTemporaryDir session;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(session.path()));
        QCOMPARE(runtimedir::lockPath(QStringLiteral("qnwatch.lock")), session.filePath(QStringLiteral("qnwatch.lock")));
        QCOMPARE(qEnvironmentVariable("XDG_RUNTIME_DIR"), session.path());
    }

    void unseenBoxes_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("answer");
        QTest::newRow("ok") << int(Messenger::Ok) << int(Messenger::Ok) << int(Messenger::Ok);
        QTest::newRow("yes/no, default yes") << (Messenger::Yes | Messenger::No) << int(Messenger::Yes)
                                             << int(Messenger::No);
        QTest::newRow("yes/no/cancel") << (Messenger::Yes | Messenger::No | Messenger::Cancel)
                                       << int(Messenger::Yes) << int(Messenger::Cancel);
        QTest::newRow("ok/cancel") << (Messenger::Ok | Messenger::Cancel) << int(Messenger::Cancel)
                                   << int(Messenger::Ok);
    }

    // Offscreen nobody sees a box: it is written to standard error and
    // answered at once, never by agreeing to a question.
    void unseenBoxes()
    {
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, answer);
        QVERIFY(!messagesVisible());

        QtMessenger m;
        Messenger::Button got = Messenger::Ok;
        const QByteArray err = stderrOf([&] {
            got = m.show(QStringLiteral("提示"), Messenger::Icon::Question, QStringLiteral("你确定要退出吗?\n第二行"),
                         buttons, Messenger::Button(defaultButton));
        });
        QCOMPARE(int(got), answer);
        QCOMPARE(QString::fromUtf8(err), QCoreApplication::applicationName()
                                             + QStringLiteral(": 提示: 你确定要退出吗?\n第二行\n"));
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TestRuntime)
#include "test_runtime.moc"
