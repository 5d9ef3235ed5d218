// The failed logins the login service answers per source address: the
// counter itself (its window, the wrap of the tick count, its bounded
// memory), and the service over loopback with an injected tick count.
#include "serverfakes.h"

#include "server/failedlogins.h"
#include "server/presence.h"

#include <QTest>

#include <memory>

using namespace proto;

namespace {

// The status of a login reply, -1 when d is none.
qint32 status(const std::optional<QByteArray> &d)
{
    if (!d)
        return -1;
    const DecodeResult r = decode(*d, Side::Client);
    return r.ok() ? std::get<TLoginReply>(r.record).Status : -2;
}

} // namespace

class TestLoginLimit : public QObject {
    Q_OBJECT
private:
    FakeTicks ticks;
    FakeLoginCheck check;
    std::unique_ptr<PresenceService> service;

    quint16 port() const { return service->port(); }
    qint32 login(Peer &peer, const QString &name, const QString &password)
    {
        peer.send(loginDatagram(name, password), port());
        return status(peer.next());
    }
    // Sends a login from `from` that the service must drop: the service has
    // read it once `witness`'s own login (sent after it) is answered, and
    // `from` then has no answer waiting.
    bool dropped(Peer &from, const QString &name, const QString &password, Peer &witness)
    {
        const quint64 before = service->counters().throttled;
        from.send(loginDatagram(name, password), port());
        const qint32 w = login(witness, QStringLiteral("NOBODY"), QStringLiteral("x"));
        return w == LOGIN_REJECTED && from.silentFor(0) && service->counters().throttled == before + 1;
    }

private slots:
    void room_data()
    {
        // Limit 3 within 1000 ms.
        QTest::addColumn<QList<quint32>>("failures"); // ticks of the recorded failures
        QTest::addColumn<quint32>("now");
        QTest::addColumn<int>("room");

        QTest::newRow("none") << QList<quint32>{} << 500u << 3;
        QTest::newRow("one") << QList<quint32>{100} << 500u << 2;
        QTest::newRow("three within the window") << QList<quint32>{0, 10, 20} << 999u << 0;
        QTest::newRow("the oldest 1000 ms old") << QList<quint32>{0, 10, 20} << 1000u << 1;
        QTest::newRow("all older than the window") << QList<quint32>{0, 10, 20} << 1020u << 3;
        QTest::newRow("more than the limit, the last three count")
            << QList<quint32>{0, 10, 20, 30, 40} << 1025u << 1;
        QTest::newRow("across the wrap of the tick count")
            << QList<quint32>{0xFFFFFF00u, 0xFFFFFFF0u, 0x10u} << 0x100u << 0;
        QTest::newRow("across the wrap, the oldest gone")
            << QList<quint32>{0xFFFFFF00u, 0xFFFFFFF0u, 0x10u} << 0x300u << 1;
        // Modulo 2^32 a tick ahead of now is very long ago.
        QTest::newRow("tick behind the failures") << QList<quint32>{500, 500, 500} << 400u << 3;
    }
    void room()
    {
        QFETCH(QList<quint32>, failures);
        QFETCH(quint32, now);
        QFETCH(int, room);
        FailedLogins f(3, 1000, 10);
        const quint32 ip = 0x7f000001;
        for (quint32 t : failures)
            f.record(ip, t);
        QCOMPARE(f.room(ip, now), room);
        QCOMPARE(f.room(0x7f000002, now), 3); // another address
    }

    void memoryIsBounded()
    {
        // At most three addresses; a new one takes the place of the one whose
        // latest failure is oldest, and the window forgets them all.
        FailedLogins f(20, 60000, 3);
        for (quint32 ip = 1; ip <= 10; ++ip) {
            for (int i = 0; i < 30; ++i)
                f.record(ip, 1000 + ip * 100);
            QVERIFY(f.addresses() <= 3);
            QCOMPARE(f.room(ip, 1000 + ip * 100), 0);
        }
        QCOMPARE(f.addresses(), 3);
        for (quint32 ip : {8u, 9u, 10u})
            QCOMPARE(f.room(ip, 2100), 0);
        QCOMPARE(f.room(1, 2100), 20); // gave way
        // The window forgets them: 8's latest failure (1800) is older than
        // it at 61850, 9's and 10's are not; at 62000 none is within it.
        f.prune(1850 + 60000);
        QCOMPARE(f.addresses(), 2);
        QCOMPARE(f.room(9, 1850 + 60000), 0);
        f.prune(2000 + 60000);
        QCOMPARE(f.addresses(), 0);
    }

    void init()
    {
        ticks.now = 1000;
        check = FakeLoginCheck();
        check.add(QStringLiteral("AB1"), QStringLiteral("secret1"));
        check.add(QStringLiteral("CD2"), QStringLiteral("secret2"));
        PresenceOptions o;
        o.port = 0;                       // any free port
        o.expiryIntervalMs = 3600 * 1000; // the tests run the expiry check themselves
        service = std::make_unique<PresenceService>(check, ticks, o);
        QVERIFY(service->start());
    }
    void cleanup() { service.reset(); }

    void twentyFailedLoginsAMinuteFromOneAddress()
    {
        Peer a(QHostAddress(QStringLiteral("127.0.0.1")));
        Peer b(QHostAddress(QStringLiteral("127.0.0.2")));
        for (int i = 0; i < 20; ++i)
            QCOMPARE(login(a, QStringLiteral("AB1"), QStringLiteral("guess%1").arg(i)), LOGIN_REJECTED);
        const qsizetype asked = check.askedNames.size();

        // The 21st within the minute gets no answer, and neither does the
        // right password: neither is checked.
        ticks.now = 1000 + 59999;
        QVERIFY(dropped(a, QStringLiteral("AB1"), QStringLiteral("guess20"), b));
        QVERIFY(dropped(a, QStringLiteral("AB1"), QStringLiteral("secret1"), b));
        QCOMPARE(check.askedNames.size(), asked + 2); // the witness's two logins only
        QVERIFY(service->clients().isEmpty());

        // Another address is answered as ever.
        QCOMPARE(login(b, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);

        // A minute after those failures the address is answered again.
        ticks.now = 1000 + 60000;
        QCOMPARE(login(a, QStringLiteral("CD2"), QStringLiteral("secret2")), LOGIN_ACCEPTED);
        QCOMPARE(login(a, QStringLiteral("AB1"), QStringLiteral("wrong")), LOGIN_REJECTED);
        QCOMPARE(service->counters().throttled, 2u);
    }

    void burstFromOneAddress()
    {
        // Logins read together are answered up to the limit, in order.
        Peer a(QHostAddress(QStringLiteral("127.0.0.1")));
        Peer b(QHostAddress(QStringLiteral("127.0.0.2")));
        const int n = 25;
        for (int i = 0; i < n; ++i)
            a.send(loginDatagram(QStringLiteral("AB1"), QStringLiteral("guess%1").arg(i)), port());
        QCOMPARE(login(b, QStringLiteral("NOBODY"), QStringLiteral("x")), LOGIN_REJECTED);
        int answered = 0;
        while (a.sock.hasPendingDatagrams()) {
            QCOMPARE(status(a.sock.receiveDatagram(2000).data()), LOGIN_REJECTED);
            ++answered;
        }
        QCOMPARE(answered, 20);
        QCOMPARE(service->counters().throttled, quint64(n - 20));
        QCOMPARE(check.askedNames.count(QStringLiteral("AB1")), 20);
    }

    void acceptedLoginsDoNotCount()
    {
        // Only refusals count: an address answered "accepted" or "already
        // online" many times over is answered on.
        Peer a;
        Peer b(QHostAddress(QStringLiteral("127.0.0.2")));
        QCOMPARE(login(a, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        for (int i = 0; i < 30; ++i)
            QCOMPARE(login(a, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ALREADY_ONLINE);
        for (int i = 0; i < 19; ++i)
            QCOMPARE(login(a, QStringLiteral("CD2"), QStringLiteral("wrong")), LOGIN_REJECTED);
        QCOMPARE(login(a, QStringLiteral("CD2"), QStringLiteral("secret2")), LOGIN_ACCEPTED);
        QCOMPARE(login(a, QStringLiteral("EF3"), QStringLiteral("x")), LOGIN_REJECTED); // the 20th
        QVERIFY(dropped(a, QStringLiteral("EF3"), QStringLiteral("x"), b));
    }

    void expiryCheckForgetsQuietAddresses()
    {
        PresenceOptions o;
        o.port = 0;
        o.expiryIntervalMs = 3600 * 1000;
        o.failedLoginAddresses = 2;
        service = std::make_unique<PresenceService>(check, ticks, o);
        QVERIFY(service->start());
        // Three addresses, two kept: the one refused first gives way.
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 1; i <= 3; ++i) {
            peers.push_back(std::make_unique<Peer>(QHostAddress(QStringLiteral("127.0.0.%1").arg(i))));
            ticks.now = 1000 + quint32(i);
            for (int k = 0; k < 20; ++k)
                QCOMPARE(login(*peers.back(), QStringLiteral("AB1"), QStringLiteral("x")), LOGIN_REJECTED);
        }
        QCOMPARE(service->failedLogins().addresses(), 2);
        QCOMPARE(login(*peers[0], QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        QVERIFY(dropped(*peers[2], QStringLiteral("CD2"), QStringLiteral("secret2"), *peers[0]));
        QCOMPARE(service->failedLogins().addresses(), 2);
        // The expiry check forgets them once their minute is over.
        ticks.now = 1003 + 60000;
        service->checkExpiry();
        QCOMPARE(service->failedLogins().addresses(), 0);
        QCOMPARE(login(*peers[2], QStringLiteral("CD2"), QStringLiteral("secret2")), LOGIN_ACCEPTED);
    }
};

QTEST_GUILESS_MAIN(TestLoginLimit)
#include "test_login_limit.moc"
