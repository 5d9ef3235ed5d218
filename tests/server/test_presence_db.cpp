// The login check on the operator table of a real catalog, and the service
// answering over loopback with it.
#include "serverfakes.h"

#include "server/presence.h"
#include "server/serviceconnection.h"

#include "tests/support/testdb.h"

#include <QTest>

#include <list>

using testsupport::TestCatalog;
using namespace proto;

class TestPresenceDb : public QObject {
    Q_OBJECT
private:
    // Operators of this test only (a catalog may come with a first operator).
    static void addOperator(TestCatalog &cat, const QString &number, const QString &password)
    {
        // Removes any row whose number matches regardless of case, so a first operator that comes
        // with the catalog cannot sit beside the inserted one and make the login check find two
        // rows for one number.
        cat.owner().exec(QStringLiteral("delete from bx_manager where upper(mnum) = upper(?)"), {number});
        // Stores the digest rather than the password, because the check compares the digest the
        // client sends with this column as it stands.
        cat.owner().exec(QStringLiteral("insert into bx_manager (mnum, mname, mpass) values (?, ?, ?)"),
                         {number, QStringLiteral("测试"), text::passwordDigest(password)});
    }

private slots:
    // Each row gives the name and digest sent and whether a login should be admitted against the
    // operators "ab1"/secret1 and "CD2"/secret2 added in admits().
    void admits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("found");

        const QString good = text::passwordDigest(QStringLiteral("secret1"));
        QTest::newRow("as stored") << "ab1" << good << true;
        // The number is matched without regard to case, so "AB1" and "Ab1" find the stored "ab1".
        QTest::newRow("upper case, as the client sends it") << "AB1" << good << true;
        QTest::newRow("mixed case") << "Ab1" << good << true;
        QTest::newRow("wrong digest") << "AB1" << text::passwordDigest(QStringLiteral("secret2")) << false;
        // The digest is compared exactly: the same digest in upper case is refused.
        QTest::newRow("digest in upper case") << "AB1" << good.toUpper() << false;
        QTest::newRow("other number") << "AB2" << good << false;
        // "AB", "%" and the quoted text are refused, so the name is matched whole, not as a prefix
        // or a LIKE pattern, and is not spliced into the SQL.
        QTest::newRow("prefix of the number") << "AB" << good << false;
        QTest::newRow("empty") << "" << good << false;
        QTest::newRow("quote in the name") << "x' or '1'='1" << good << false;
        QTest::newRow("percent") << "%" << good << false;
    }
    void admits()
    {
        QNW_REQUIRE_CLUSTER();
        QFETCH(QString, name);
        QFETCH(QString, digest);
        QFETCH(bool, found);
        TestCatalog cat;
        addOperator(cat, QStringLiteral("ab1"), QStringLiteral("secret1"));
        addOperator(cat, QStringLiteral("CD2"), QStringLiteral("secret2"));
        ServiceConnection service;
        QVERIFY(service.switchTo(cat.connectionString()));
        DbLoginCheck check(service);
        // Compares with a present optional: with a reachable catalog, a refusal is an answer
        // (false), not a missing one.
        QCOMPARE(check.admits(name, digest), std::optional<bool>(found));
    }

    void admitsManyInOneStatement()
    {
        // Many logins at once answer as each would alone, in their order,
        // whatever the requests hold (quotes, backslashes, braces, commas,
        // "NULL"; operator numbers themselves are letters and digits).
        QNW_REQUIRE_CLUSTER();
        TestCatalog cat;
        addOperator(cat, QStringLiteral("ab1"), QStringLiteral("secret1"));
        addOperator(cat, QStringLiteral("NULL"), QStringLiteral("secret3"));
        ServiceConnection service;
        QVERIFY(service.switchTo(cat.connectionString()));
        DbLoginCheck check(service);
        const auto digest = [](const char *pw) { return text::passwordDigest(QString::fromLatin1(pw)); };
        const std::vector<LoginCheck::Request> requests{
            {"AB1", digest("secret1")},          {"ab1", digest("secret2")}, {"q\"\\,}", digest("secret2")},
            {"ab1\"", digest("secret1")},        {"NULL", digest("secret3")}, {"", digest("secret1")},
            {"x' or '1'='1", digest("secret1")}, {"岚溪", digest("secret1")}, {"ab1", "{\"}"},
            {"Ab1", digest("secret1")}};
        // Traced in order: only "AB1"/secret1, the operator literally named "NULL" with secret3,
        // and "Ab1"/secret1 match. Wrong digests, stray quotes or backslashes, the empty name, the
        // injection text, the non-ASCII name and the brace-and-quote digest all give false.
        const std::vector<std::optional<bool>> expected{true, false, false, false, true, false, false, false, false, true};
        QCOMPARE(check.admitsAll(requests), expected);
        // Each single check must agree with its place in the batch answer.
        for (size_t i = 0; i < requests.size(); ++i)
            QCOMPARE(check.admits(requests[i].name, requests[i].digest), expected[i]);
        // An empty batch gives an empty result, not an error.
        QCOMPARE(check.admitsAll({}), std::vector<std::optional<bool>>{});

        // The connection lost meanwhile (the session gone before the next
        // check: the terminate waits for it): made again at once.
        testsupport::adminExec(QStringLiteral("select pg_terminate_backend(pid, 60000) from pg_stat_activity "
                                              "where datname = '%1' and pid <> pg_backend_pid()")
                                   .arg(cat.name()));
        // After the server ended the session, the same batch still gives the same answers on a new
        // session.
        QCOMPARE(check.admitsAll(requests), expected);
        // Without the catalog: no answer for any of them.
        service.close();
        // Port 1 on loopback is expected to refuse, so the switch fails and leaves no usable
        // catalog.
        QVERIFY(!service.switchTo(connstring::build(QStringLiteral("127.0.0.1,1"), QStringLiteral("sa"),
                                                    QStringLiteral("pw"))));
        // A vector of empty optionals, one per request: every login is left unanswered rather than
        // refused.
        QCOMPARE(check.admitsAll(requests), std::vector<std::optional<bool>>(requests.size()));
    }

    void cannotRunWithoutAReachableDatabase()
    {
        ServiceConnection service;
        DbLoginCheck check(service);
        // `!` on the optional holds only when there is no answer, so an answer of false would fail
        // here. This first check runs before any settings are given.
        QVERIFY(!check.admits(QStringLiteral("AB1"), QStringLiteral("x")));
        QVERIFY(!service.switchTo(connstring::build(QStringLiteral("127.0.0.1,1"), QStringLiteral("sa"),
                                                    QStringLiteral("pw"))));
        // A failed switch leaves the check still without an answer.
        QVERIFY(!check.admits(QStringLiteral("AB1"), QStringLiteral("x")));
    }

    void reconnectsWhenTheSessionIsGone()
    {
        QNW_REQUIRE_CLUSTER();
        TestCatalog cat;
        addOperator(cat, QStringLiteral("AB1"), QStringLiteral("secret1"));
        ServiceConnection service;
        QVERIFY(service.switchTo(cat.connectionString()));
        DbLoginCheck check(service);
        const QString digest = text::passwordDigest(QStringLiteral("secret1"));
        QCOMPARE(check.admits(QStringLiteral("AB1"), digest), std::optional<bool>(true));
        // Ended while idle, and gone before the next check (the terminate
        // waits for it): the next check finds the session ended and goes to
        // a new one.
        testsupport::adminExec(QStringLiteral("select pg_terminate_backend(pid, 60000) from pg_stat_activity "
                                              "where datname = '%1' and pid <> pg_backend_pid()")
                                   .arg(cat.name()));
        QCOMPARE(check.admits(QStringLiteral("AB1"), digest), std::optional<bool>(true));
        // The check reopened the service connection rather than leaving it closed.
        QVERIFY(service.isOpen());
    }

    void serviceAnswersFromTheCatalog()
    {
        QNW_REQUIRE_CLUSTER();
        TestCatalog cat;
        addOperator(cat, QStringLiteral("AB1"), QStringLiteral("secret1"));
        ServiceConnection service;
        // The check is built on a service connection that has no settings yet; the presence
        // service starts in that state.
        DbLoginCheck check(service);
        FakeTicks ticks;
        PresenceService presence(check, ticks, PresenceOptions{0, 3600000, 30000});
        QVERIFY(presence.start());
        presence.setHandoutString(cat.connectionString());

        // Each login from a socket of its own: an answer can only reach the
        // request it belongs to.
        std::list<Peer> peers;
        const auto status = [&](const QString &name, const QString &password) -> qint32 {
            Peer &peer = peers.emplace_back();
            peer.send(loginDatagram(name, password), presence.port());
            const auto d = peer.next();
            if (!d)
                return -1;
            const DecodeResult r = decode(*d, Side::Client);
            // -1 means no datagram came back and -2 means the reply did not decode, so neither can
            // be mistaken for a real status.
            return r.ok() ? std::get<TLoginReply>(r.record).Status : -2;
        };
        // Before the service connection has settings: no answer at all.
        Peer &early = peers.emplace_back();
        early.send(loginDatagram(QStringLiteral("AB1"), QStringLiteral("secret1")), presence.port());
        // The request is counted as unanswered, not refused, while the service connection has no
        // settings.
        QVERIFY(QTest::qWaitFor([&] { return presence.counters().unanswered == 1; }, 15000));
        // And no reply is sent to that peer at all.
        QVERIFY(early.silentFor(50));
        QVERIFY(service.switchTo(cat.connectionString()));
        QCOMPARE(status(QStringLiteral("AB1"), QStringLiteral("wrong")), LOGIN_REJECTED);
        // A leading space in the name still finds "AB1".
        QCOMPARE(status(QStringLiteral(" AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        QCOMPARE(status(QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        // After two accepted logins from their own sockets, a third is reported as already online,
        // and two clients remain listed.
        QCOMPARE(status(QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ALREADY_ONLINE);
        QCOMPARE(status(QStringLiteral("AB1"), QStringLiteral("wrong")), LOGIN_REJECTED);
        QCOMPARE(presence.clients().size(), 2);
    }

    void refusedLoginsNameTheirSender()
    {
        // Every refused login is reported with the sender's address and
        // port (the login server writes it to its log), and the catalog's
        // lock-out row names the address the locking login came from.
        QNW_REQUIRE_CLUSTER();
        TestCatalog cat;
        addOperator(cat, QStringLiteral("AB1"), QStringLiteral("secret1"));
        ServiceConnection service;
        QVERIFY(service.switchTo(cat.connectionString()));
        DbLoginCheck check(service);
        FakeTicks ticks;
        PresenceService presence(check, ticks, PresenceOptions{0, 3600000, 30000});
        QVERIFY(presence.start());
        presence.setHandoutString(cat.connectionString());
        QStringList refused;
        connect(&presence, &PresenceService::loginRefused, this,
                [&](const QString &name, const QHostAddress &address, quint16 port) {
                    refused << QStringLiteral("%1 %2:%3").arg(name, address.toString()).arg(port);
                });
        Peer peer(QHostAddress(QStringLiteral("127.0.0.3")));
        const auto status = [&](const QString &password) -> qint32 {
            peer.send(loginDatagram(QStringLiteral("AB1"), password), presence.port());
            const auto d = peer.next();
            const DecodeResult r = d ? decode(*d, Side::Client) : DecodeResult{};
            // Both a missing datagram and one that does not decode give -1.
            return d && r.ok() ? std::get<TLoginReply>(r.record).Status : -1;
        };
        for (int i = 0; i < 10; ++i)
            QCOMPARE(status(QStringLiteral("guess%1").arg(i)), LOGIN_REJECTED);
        // After ten wrong guesses even the right password is refused.
        QCOMPARE(status(QStringLiteral("secret1")), LOGIN_REJECTED); // locked out
        const QString sender = QStringLiteral("AB1 127.0.0.3:%1").arg(peer.port());
        // Eleven reports, one per refused login, each naming the same name, address and port.
        QCOMPARE(refused, QStringList(11, sender));
        // Looks up the lock-out row by its fixed doin text.
        const auto row = cat.owner().queryOne(QStringLiteral("select mnum, texts from wa_record where doin = '密码错误锁定'"));
        QVERIFY(row);
        QCOMPARE(row->text(QStringLiteral("mnum")), QStringLiteral("AB1"));
        // The row's texts must end with the locking sender's address in the form shown; the
        // message prints the actual text if not.
        QVERIFY2(row->text(QStringLiteral("texts")).endsWith(QStringLiteral("(来自127.0.0.3)")),
                 qPrintable(row->text(QStringLiteral("texts"))));
    }
};

// Runs the tests under a QCoreApplication with no GUI. The moc include that follows is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestPresenceDb)
#include "test_presence_db.moc"
