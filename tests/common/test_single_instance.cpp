// Both programs, started offscreen as child processes: each keeps its
// single-instance lock in the user's runtime directory, and a second start
// says "already running" on standard error and ends with a failure status
// instead of waiting on a box nobody sees.
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestSingleInstance : public QObject {
    Q_OBJECT

    static QProcessEnvironment baseEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

private slots:
    void secondStartEnds_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("lockName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sessionDirectory"); // XDG_RUNTIME_DIR set, or left unset
        const QString server = QStringLiteral(TAPSERVER_PATH);
        const QString client = QStringLiteral(QNWATCH_PATH);
        const QString serverText = QStringLiteral("注意：岚溪水费管理服务器已在运行中!");
        const QString clientText = QStringLiteral("注意：岚溪水费管理系统已在运行中!");
        QTest::newRow("tapserver, session directory") << server << "tapserver.lock" << serverText << true;
        QTest::newRow("tapserver, no session directory") << server << "tapserver.lock" << serverText << false;
        QTest::newRow("qnwatch, session directory") << client << "qnwatch.lock" << clientText << true;
        QTest::newRow("qnwatch, no session directory") << client << "qnwatch.lock" << clientText << false;
    }

    void secondStartEnds()
    {
        QFETCH(QString, program);
        QFETCH(QString, lockName);
        QFETCH(QString, text);
        QFETCH(bool, sessionDirectory);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcessEnvironment env = baseEnvironment();
        QString runtime;
        if (sessionDirectory) {
            runtime = dir.path();
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        } else {
            // The program makes its own directory in TMPDIR.
            runtime = dir.filePath(QStringLiteral("qnw-runtime-%1").arg(::geteuid()));
            QCOMPARE(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.insert(QStringLiteral("TMPDIR"), dir.path());
        }

        // This test is the running instance.
        QLockFile held(QDir(runtime).filePath(lockName));
        QVERIFY(held.tryLock(0));

        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, {});
        QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            QFAIL("the second instance did not end");
        }
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const QString name = QFileInfo(program).fileName();
        QVERIFY2(err.contains(name + QStringLiteral(": 提示: ") + text + u'\n'), qPrintable(err));
    }

    // Another user's (here: another runtime directory's) lock does not keep
    // the client out; it takes its own, in its own directory.
    void otherUsersDoNotBlock()
    {
        QTemporaryDir mine, theirs;
        QVERIFY(mine.isValid() && theirs.isValid());
        QLockFile held(theirs.filePath(QStringLiteral("qnwatch.lock")));
        QVERIFY(held.tryLock(0));

        QProcessEnvironment env = baseEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), mine.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QNWATCH_PATH), {});
        QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
        // The lock it holds names it (its first line is the holder's pid).
        const QString ownLock = mine.filePath(QStringLiteral("qnwatch.lock"));
        const auto holder = [&] {
            QFile f(ownLock);
            return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed().toLongLong() : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(holder() == p.processId() || p.state() == QProcess::NotRunning, 60000);
        QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
        p.kill();
        QVERIFY(p.waitForFinished(60000));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
