// The tapserver program itself, copied into a directory of its own with a
// Server.ini written by its --store-settings option: it answers on UDP port
// 3535 from the cluster's catalog, and tells its clients when it is ended.
#include "serverfakes.h"

#include "server/secretbox.h"

#include "tests/support/testdb.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace proto;

namespace {

const QString Catalog = QStringLiteral("DUVADIVAR");

struct Reply {
    qint32 status = -1;
    QString connection;
};

std::optional<Reply> loginOnce(Peer &peer, const QString &name, const QString &password, int waitMs)
{
    peer.send(loginDatagram(name, password), SERVER_PORT);
    const auto d = peer.next(waitMs);
    if (!d)
        return std::nullopt;
    const DecodeResult r = decode(*d, Side::Client);
    if (!r.ok() || r.kind != MSG_LOGIN_REPLY)
        return Reply{-2, {}};
    const auto &rep = std::get<TLoginReply>(r.record);
    return Reply{rep.Status, rep.ConnectionString};
}

} // namespace

class TestServerProgram : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString program;
    QString number;
    ConnParams params;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path()); // its lock file stays here
        return env;
    }
    void startServer(QProcess &p)
    {
        p.setProgram(program);
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start();
        QVERIFY(p.waitForStarted());
    }
    void stopServer(QProcess &p)
    {
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

private slots:
    void initTestCase()
    {
        QNW_REQUIRE_CLUSTER();
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::AnyIPv4, SERVER_PORT, QAbstractSocket::DontShareAddress))
            QSKIP("UDP port 3535 is in use on this computer");
        probe.close();

        QVERIFY(dir.isValid());
        program = dir.filePath(QStringLiteral("tapserver"));
        QVERIFY(QFile::copy(QStringLiteral(TAPSERVER_PATH), program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // An operator of this test in the cluster's catalog.
        params = testsupport::roleParams(Catalog);
        number = QStringLiteral("Q%1").arg(QRandomGenerator::global()->bounded(10000), 4, 10, QLatin1Char('0'));
        Database db(QStringLiteral("program-test"));
        QVERIFY(db.open(params));
        db.exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass) values (?, '测试', ?)"),
                {number, text::passwordDigest(QStringLiteral("secret1"))});
    }
    void cleanupTestCase()
    {
        if (number.isEmpty())
            return;
        Database db(QStringLiteral("program-test-cleanup"));
        if (db.open(params))
            db.exec(QStringLiteral("delete from bx_manager where mnum = ?"), {number});
    }

    void withoutSettingsNothingIsAnswered()
    {
        QProcess server;
        startServer(server);
        Peer peer;
        QTest::qWait(1500);
        QVERIFY(!loginOnce(peer, number, QStringLiteral("secret1"), 1000));
        stopServer(server);
    }

    void storedSettingsServeLogins()
    {
        const QString serverAddress = QStringLiteral("%1,%2").arg(params.host).arg(params.port);
        QProcess store;
        store.setProgram(program);
        store.setArguments({QStringLiteral("--store-settings"), serverAddress, params.user});
        store.start();
        QVERIFY(store.waitForStarted());
        store.write(params.password.toUtf8() + "\n");
        store.closeWriteChannel();
        QVERIFY(store.waitForFinished());
        QCOMPARE(store.exitCode(), 0);
        QFile ini(dir.filePath(QStringLiteral("Server.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY(!text.contains(params.password.toUtf8()));
        QVERIFY(text.contains(QByteArray("sql_pass=") + secretbox::kPrefix));

        QProcess server;
        startServer(server);
        Peer peer, other;
        std::optional<Reply> r;
        QVERIFY(QTest::qWaitFor([&] {
            r = loginOnce(peer, number, QStringLiteral("wrong"), 300);
            return r.has_value();
        }, 15000));
        QCOMPARE(r->status, LOGIN_REJECTED);
        QVERIFY(r->connection.isEmpty());

        r = loginOnce(peer, number, QStringLiteral("secret1"), 3000);
        QVERIFY(r);
        QCOMPARE(r->status, LOGIN_ACCEPTED);
        QCOMPARE(r->connection, connstring::build(serverAddress, params.user, params.password, Catalog));
        r = loginOnce(other, number, QStringLiteral("secret1"), 3000);
        QVERIFY(r);
        QCOMPARE(r->status, LOGIN_ALREADY_ONLINE);
        // Keep-online from the admitted client and a stray logout from
        // another port change nothing visible; ending the server tells the
        // listed client only.
        peer.send(noticeDatagram(MSG_KEEP_ONLINE, number), SERVER_PORT);
        other.send(noticeDatagram(MSG_LOGOUT, number), SERVER_PORT);
        QTest::qWait(200);

        stopServer(server);
        const auto d = peer.next(2000);
        QVERIFY(d);
        QCOMPARE(d->size(), TERMINATE_NOTICE_SIZE);
        QCOMPARE(quint8(d->at(0)), MSG_TERMINATE);
        QCOMPARE(d->mid(TERMINATE_USERNAME_OFFSET, number.size() + 1), number.toLatin1() + QByteArray(1, '\0'));
        QVERIFY(other.silentFor(100));
    }
};

QTEST_GUILESS_MAIN(TestServerProgram)
#include "test_program.moc"
