// The login and presence service over loopback UDP: every reply status, every
// datagram the server drops, keep-online, logout, expiry with an injected
// tick count, and the terminate notices.
#include "serverfakes.h"

#include "server/presence.h"

#include <QSignalSpy>
#include <QtEndian>

#include <memory>
#include <numeric>

using namespace proto;

namespace {

// A non-ASCII operator name. It travels as GBK bytes, so the tests that end or shut down clients
// check its byte form on the wire.
const QString Lanxi = QString::fromUtf8("岚溪");
// Every service built through newService hands this string to clients whose login is accepted.
// Accepted replies must carry it back unchanged, and refusals must carry none.
const QString Handout = QStringLiteral("Provider=SQLOLEDB.1;Password=pw;Persist Security Info=False;"
                                       "User ID=sa;Initial Catalog=DUVADIVAR;Data Source=db,5432");

// The default status -1 stands for "no readable reply" wherever value_or fills in a default Reply.
struct Reply {
    qint32 status = -1;
    QString connection;
};

// A login reply as the client reads it; checks the layout on the way.
std::optional<Reply> readReply(const QByteArray &d)
{
    // The raw layout is checked before decoding: exact size, the reply kind byte, and the four
    // bytes after the kind all zero. Any deviation counts as unreadable, which login() reports as
    // -2.
    if (d.size() != LOGIN_REPLY_SIZE || quint8(d[0]) != MSG_LOGIN_REPLY || d.mid(1, 4) != QByteArray(4, '\0'))
        return std::nullopt;
    const DecodeResult r = decode(d, Side::Client);
    if (!r.ok())
        return std::nullopt;
    const auto &rep = std::get<TLoginReply>(r.record);
    // For every status other than accepted, the whole connection field must be zero bytes. A
    // refusal that carried any string fails the read.
    if (rep.Status != LOGIN_ACCEPTED && d.mid(REPLY_CONNECTION_OFFSET) != QByteArray(REPLY_CONNECTION_WIDTH, '\0'))
        return std::nullopt; // a refusal carries no connection string
    return Reply{rep.Status, rep.ConnectionString};
}

// Overwrites bytes.size() bytes at offset in a copy of d. Equal-length replace keeps the
// datagram's size, so only the content changes; e.g. withBytes(good, 0, QByteArray(1, 4)) sets the
// kind byte to 4.
QByteArray withBytes(QByteArray d, int offset, const QByteArray &bytes)
{
    d.replace(offset, bytes.size(), bytes);
    return d;
}

} // namespace

// init gives each test a fresh service on a free loopback port, with an injected tick count and a
// fake credentials check. cleanup destroys it, which sends terminate notices to any clients still
// listed.
class TestPresence : public QObject {
    Q_OBJECT
private:
    // The service reads this for admission ticks and expiry, and the tests move now by hand.
    // Nothing advances it on its own.
    FakeTicks ticks;
    // Holds the known operators and records every name it is asked about in askedNames. That shows
    // which logins reached the check.
    FakeLoginCheck check;
    std::unique_ptr<PresenceService> service;

    quint16 port() const { return service->port(); }
    // Logs name in from peer and returns the reply's status (-1: none).
    qint32 login(Peer &peer, const QString &name, const QString &password)
    {
        peer.send(loginDatagram(name, password), port());
        const auto d = peer.next();
        if (!d)
            return -1;
        const auto r = readReply(*d);
        return r ? r->status : -2;
    }
    // Sends d, then a login the server always refuses: the service has
    // handled d once the refusal is back, and d got no answer of its own
    // when the refusal is the first datagram back.
    bool handledWithoutAnswer(Peer &peer, const QByteArray &d)
    {
        // The service answers one peer's datagrams in order. So if the NOBODY refusal is the first
        // datagram back, d produced no reply, and silentFor(50) confirms nothing trails it. Each
        // call also adds one refused login to the service's counters.
        peer.send(d, port());
        peer.send(loginDatagram(QStringLiteral("NOBODY"), QStringLiteral("x")), port());
        const auto first = peer.next();
        const auto r = first ? readReply(*first) : std::nullopt;
        return r && r->status == LOGIN_REJECTED && r->connection.isEmpty() && peer.silentFor(50);
    }
    // Waits until the service has handled everything peer sent so far.
    void sync(Peer &peer) { QVERIFY(handledWithoutAnswer(peer, QByteArray())); }
    // Replaces any current service and attaches Handout. Services built directly in a test, as in
    // loginsReadTogetherCheckedTogether and portIsNotShared, get no handout string.
    void newService(PresenceOptions o)
    {
        service = std::make_unique<PresenceService>(check, ticks, o);
        QVERIFY(service->start());
        service->setHandoutString(Handout);
    }

private slots:
    // ticks.now = 1000 is why admitted entries show LastTick 1000 below. Resetting check empties
    // askedNames for each test.
    void init()
    {
        ticks.now = 1000;
        check = FakeLoginCheck();
        check.add(QStringLiteral("AB1"), QStringLiteral("secret1"));
        check.add(QStringLiteral("CD2"), QStringLiteral("secret2"));
        check.add(Lanxi, QStringLiteral("secret3"));
        PresenceOptions o;
        o.port = 0;                      // any free port
        o.expiryIntervalMs = 3600 * 1000; // the tests run the check themselves
        newService(o);
    }
    void cleanup() { service.reset(); }

    // One accepted login yields one entry and one clientsChanged. The entry holds the raw name
    // bytes, the sender's loopback address and port, and the tick at admission.
    void acceptedLoginListsClientAndCarriesConnectionString()
    {
        Peer peer;
        QSignalSpy changed(service.get(), &PresenceService::clientsChanged);
        peer.send(loginDatagram(QStringLiteral("AB1"), QStringLiteral("secret1")), port());
        const auto d = peer.next();
        QVERIFY(d);
        const auto r = readReply(*d);
        QVERIFY(r);
        QCOMPARE(r->status, LOGIN_ACCEPTED);
        QCOMPARE(r->connection, Handout);

        QCOMPARE(service->clients().size(), 1);
        const TOnlineClient &c = service->clients().first();
        QCOMPARE(c.UserName, QByteArray("AB1"));
        QCOMPARE(c.address(), QHostAddress(QStringLiteral("127.0.0.1")));
        QCOMPARE(c.Port, peer.port());
        QCOMPARE(c.LastTick, 1000u);
        QCOMPARE(changed.size(), 1);
    }

    // When listedName is set, that name is logged in first from peer `first`. sameClient rows then
    // send the second login from that same peer.
    void replyStatus_data()
    {
        QTest::addColumn<QString>("listedName"); // logged in first from another client, if any
        QTest::addColumn<bool>("sameClient");    // the second login comes from the listed client
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("listed"); // entries afterwards

        QTest::newRow("unknown name") << "" << false << "ZZ9" << "secret1" << LOGIN_REJECTED << 0;
        QTest::newRow("wrong password") << "" << false << "AB1" << "secret2" << LOGIN_REJECTED << 0;
        QTest::newRow("empty name") << "" << false << "" << "secret1" << LOGIN_REJECTED << 0;
        QTest::newRow("wrong password while online") << "AB1" << false << "AB1" << "bad" << LOGIN_REJECTED << 1;
        QTest::newRow("online from another client") << "AB1" << false << "AB1" << "secret1" << LOGIN_ALREADY_ONLINE << 1;
        QTest::newRow("online from the same client") << "AB1" << true << "AB1" << "secret1" << LOGIN_ALREADY_ONLINE << 1;
        QTest::newRow("another operator") << "AB1" << false << "CD2" << "secret2" << LOGIN_ACCEPTED << 2;
        QTest::newRow("gbk name") << "" << false << Lanxi << "secret3" << LOGIN_ACCEPTED << 1;
        // The check passes both spellings; the list tells names apart exactly.
        QTest::newRow("case differs from the listed name") << "AB1" << false << "ab1" << "secret1" << LOGIN_ACCEPTED << 2;
        QTest::newRow("blank differs from the listed name") << "AB1" << false << " AB1" << "secret1" << LOGIN_ACCEPTED << 2;
    }
    void replyStatus()
    {
        QFETCH(QString, listedName);
        QFETCH(bool, sameClient);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(int, listed);

        Peer first, second;
        // Every row that lists a name lists AB1, whose password is secret1. So the first login
        // always succeeds.
        if (!listedName.isEmpty())
            QCOMPARE(login(first, listedName, check.operators.contains(listedName) ? QStringLiteral("secret1") : QString()),
                     LOGIN_ACCEPTED);
        Peer &asking = sameClient ? first : second;
        QCOMPARE(login(asking, name, password), status);
        QCOMPARE(service->clients().size(), listed);
        // login() consumed exactly one reply. Silence on both peers proves nothing further was
        // sent to either.
        QVERIFY(first.silentFor(0) && second.silentFor(0)); // one reply per request
    }

    // The check is asked with the blanks trimmed, but the list stores all seven raw bytes. That is
    // why " AB1" and "AB1" are separate entries elsewhere.
    void loginIsCheckedWithTheTrimmedName()
    {
        Peer peer;
        QCOMPARE(login(peer, QStringLiteral("  AB1  "), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        QCOMPARE(check.askedNames, QStringList{QStringLiteral("AB1")});
        QCOMPARE(service->clients().first().UserName, QByteArray("  AB1  "));
    }

    // With unavailable set, the fake cannot answer. Waiting for askedNames first shows the check
    // was attempted before silence is judged, and the attempt is counted once as unanswered.
    void noAnswerWhenTheCheckCannotRun()
    {
        check.unavailable = true;
        Peer peer;
        peer.send(loginDatagram(QStringLiteral("AB1"), QStringLiteral("secret1")), port());
        QVERIFY(QTest::qWaitFor([this] { return !check.askedNames.isEmpty(); }, 15000));
        QVERIFY(peer.silentFor(200));
        QVERIFY(service->clients().isEmpty());
        QCOMPARE(service->counters().unanswered, 1u);
    }

    // Each row is too short, has a string field filled to its width with no terminating NUL, or is
    // a kind the server does not take from clients: replies, terminate notices, and unknown kind
    // bytes.
    void droppedDatagrams_data()
    {
        QTest::addColumn<QByteArray>("datagram");

        const QByteArray good = loginDatagram(QStringLiteral("CD2"), QStringLiteral("secret2"));
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("login of 66 bytes") << good.left(66);
        QTest::newRow("login name without NUL") << withBytes(good, LOGIN_USERNAME_OFFSET, QByteArray(21, 'C'));
        QTest::newRow("login password without NUL") << withBytes(good, LOGIN_PASSWORD_OFFSET, QByteArray(41, 'a'));
        QTest::newRow("header only") << good.left(HEADER_SIZE);
        QTest::newRow("a login reply") << encode(TLoginReply{LOGIN_ACCEPTED, QStringLiteral("x")});
        QTest::newRow("a terminate notice") << encode(TTerminateNotice{QStringLiteral("CD2"), {}});
        QTest::newRow("kind 4") << withBytes(good, 0, QByteArray(1, 4));
        QTest::newRow("kind 255") << withBytes(good, 0, QByteArray(1, char(255)));
        QTest::newRow("logout of 65 bytes") << noticeDatagram(MSG_LOGOUT, QStringLiteral("AB1")).left(65);
        QTest::newRow("logout name without NUL")
            << withBytes(noticeDatagram(MSG_LOGOUT, QStringLiteral("AB1")), NOTICE_USERNAME_OFFSET, QByteArray(61, 'A'));
        QTest::newRow("keep-online of 65 bytes") << noticeDatagram(MSG_KEEP_ONLINE, QStringLiteral("AB1")).left(65);
        QTest::newRow("keep-online name without NUL")
            << withBytes(noticeDatagram(MSG_KEEP_ONLINE, QStringLiteral("AB1")), NOTICE_USERNAME_OFFSET, QByteArray(61, 'A'));
    }
    // ticks.now is moved to 5000, so a datagram wrongly taken as a keep-online would show up as
    // LastTick 5000 instead of 1000.
    void droppedDatagrams()
    {
        QFETCH(QByteArray, datagram);
        Peer peer;
        QCOMPARE(login(peer, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        ticks.now = 5000;
        const quint64 droppedBefore = service->counters().dropped;
        QVERIFY(handledWithoutAnswer(peer, datagram));
        // Nothing changed: the entry is there, not renewed, no one else listed.
        QCOMPARE(service->clients().size(), 1);
        QCOMPARE(service->clients().first().LastTick, 1000u);
        QCOMPARE(service->counters().dropped, droppedBefore + 1);
    }

    // Trailing extra bytes, non-zero reserved bytes and junk after a name's NUL are all ignored. A
    // 20-byte name ("CD2" plus 17 blanks, then the NUL) passes the trimmed check, but the list
    // keeps all 20 bytes.
    void lenientReading_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QByteArray>("listedAs");

        const QByteArray good = loginDatagram(QStringLiteral("CD2"), QStringLiteral("secret2"));
        QTest::newRow("longer than the record") << good + QByteArray(100, 'x') << QByteArray("CD2");
        QTest::newRow("reserved bytes set") << withBytes(good, 1, "\x01\x02\x03\x04") << QByteArray("CD2");
        QTest::newRow("bytes after the NUL") << withBytes(good, LOGIN_USERNAME_OFFSET + 4, "junk") << QByteArray("CD2");
        QTest::newRow("name of 20 bytes")
            << loginDatagram(QStringLiteral("CD2") + QString(17, u' '), QStringLiteral("secret2"))
            << (QByteArray("CD2") + QByteArray(17, ' '));
    }
    void lenientReading()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QByteArray, listedAs);
        Peer peer;
        peer.send(datagram, port());
        const auto d = peer.next();
        QVERIFY(d);
        QCOMPARE(readReply(*d)->status, LOGIN_ACCEPTED);
        QCOMPARE(service->clients().first().UserName, listedAs);
    }

    // Keep-online and logout act only on entries whose name, address and
    // port all equal the datagram's.
    void exactMatches_data()
    {
        QTest::addColumn<quint8>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("from"); // 0 the admitted client, 1 another port, 2 another address
        QTest::addColumn<bool>("matches");

        // Both notice kinds get the same six rows, told apart by a prefix in the row name.
        for (quint8 kind : {MSG_KEEP_ONLINE, MSG_LOGOUT}) {
            const QByteArray k = kind == MSG_LOGOUT ? "logout: " : "keep-online: ";
            QTest::newRow(k + "exact") << kind << "AB1" << 0 << true;
            QTest::newRow(k + "another port") << kind << "AB1" << 1 << false;
            QTest::newRow(k + "another address") << kind << "AB1" << 2 << false;
            QTest::newRow(k + "case differs") << kind << "ab1" << 0 << false;
            QTest::newRow(k + "trailing blank") << kind << "AB1 " << 0 << false;
            QTest::newRow(k + "unlisted name") << kind << "EF3" << 0 << false;
        }
    }
    void exactMatches()
    {
        QFETCH(quint8, kind);
        QFETCH(QString, name);
        QFETCH(int, from);
        QFETCH(bool, matches);

        Peer admitted, otherPort, otherAddress(QHostAddress(QStringLiteral("127.0.0.2")));
        QCOMPARE(login(admitted, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        // CD2 is admitted from the same peer, so the list is [AB1, CD2]. first() is AB1 and last()
        // is CD2 unless AB1 is removed.
        QCOMPARE(login(admitted, QStringLiteral("CD2"), QStringLiteral("secret2")), LOGIN_ACCEPTED);
        QSignalSpy changed(service.get(), &PresenceService::clientsChanged);
        // 21000 separates a renewed LastTick from the 1000 of admission.
        ticks.now = 21000;
        Peer &sender = from == 0 ? admitted : from == 1 ? otherPort : otherAddress;
        sender.send(noticeDatagram(kind, name), port());
        QVERIFY(handledWithoutAnswer(sender, QByteArray()));

        // Only a matching logout removes an entry. A keep-online never changes the count.
        QCOMPARE(service->clients().size(), kind == MSG_LOGOUT && matches ? 1 : 2);
        const TOnlineClient &ab1 = service->clients().first();
        if (kind == MSG_KEEP_ONLINE) {
            QCOMPARE(ab1.LastTick, matches ? 21000u : 1000u);
            QCOMPARE(changed.size(), 0); // the list is not rebuilt for a keep-online
        } else {
            QCOMPARE(ab1.UserName, matches ? QByteArray("CD2") : QByteArray("AB1"));
            QCOMPARE(changed.size(), matches ? 1 : 0);
        }
        QCOMPARE(service->clients().last().LastTick, 1000u); // CD2 untouched
    }

    void entriesFoundAfterRemovalsAnywhere()
    {
        // Entries leave from the front, the middle and the end in every way
        // there is; each remaining one is still found by its own keep-online,
        // logout and end, and never by another's.
        const QStringList names{"N0", "N1", "N2", "N3", "N4", "N5", "N6"};
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < names.size(); ++i) {
            check.add(names[i], QStringLiteral("pw"));
            peers.push_back(std::make_unique<Peer>());
            // Trace: at 30800, N3 has been silent 30300 ms, past the 30000 bound, while the others
            // have been silent 29800 ms. So only N3 expires.
            ticks.now = i == 3 ? 500 : 1000; // N3 goes silent first
            QCOMPARE(login(*peers.back(), names[i], QStringLiteral("pw")), LOGIN_ACCEPTED);
        }
        const auto listed = [this] {
            QStringList out;
            for (const TOnlineClient &c : service->clients())
                out << c.name();
            return out;
        };
        // Removals here: N0 by index (front), N5 by its logout (middle), N6 by name, address and
        // port (end), and N3 by expiry. That leaves [N1, N2, N4].
        QVERIFY(service->terminateAt(0));                                   // N0, first
        // Consuming the notice matters, so that the later login() from peers[0] reads its reply
        // rather than this notice.
        QVERIFY(peers[0]->next());                                          // its notice
        peers[5]->send(noticeDatagram(MSG_LOGOUT, names[5]), port());       // N5, middle
        sync(*peers[5]);
        QVERIFY(service->terminateClient("N6", peers[6]->ip(), peers[6]->port())); // N6, last
        QVERIFY(peers[6]->next());
        ticks.now = 30800;
        service->checkExpiry();                                             // N3 silent for 30300 ms
        QCOMPARE(listed(), (QStringList{"N1", "N2", "N4"}));

        // Each is renewed by its own keep-online only.
        ticks.now = 40000;
        peers[4]->send(noticeDatagram(MSG_KEEP_ONLINE, names[4]), port());
        peers[4]->send(noticeDatagram(MSG_KEEP_ONLINE, names[2]), port()); // N2's name from N4's port
        sync(*peers[4]);
        // Index 2 is N4, renewed by its own keep-online. Index 1 is N2, which a keep-online
        // carrying its name from N4's port does not renew. So only one renewal is counted.
        QCOMPARE(service->clients()[2].LastTick, 40000u);
        QCOMPARE(service->clients()[1].LastTick, 1000u);
        QCOMPARE(service->counters().renewed, 1u);

        // Names that left can log in again (at the end); listed ones cannot.
        QCOMPARE(login(*peers[0], names[0], QStringLiteral("pw")), LOGIN_ACCEPTED);
        QCOMPARE(login(*peers[3], names[3], QStringLiteral("pw")), LOGIN_ACCEPTED);
        // N2 is still listed, so the login is refused from any port and adds no entry.
        QCOMPARE(login(*peers[5], names[2], QStringLiteral("pw")), LOGIN_ALREADY_ONLINE);
        QCOMPARE(listed(), (QStringList{"N1", "N2", "N4", "N0", "N3"}));
        ticks.now = 41000;
        peers[3]->send(noticeDatagram(MSG_KEEP_ONLINE, names[3]), port());
        sync(*peers[3]);
        // Re-admitted names go to the end, so N3 now sits at index 4.
        QCOMPARE(service->clients()[4].LastTick, 41000u);
        // N5 logged out earlier, so there is nothing to end.
        QVERIFY(!service->terminateClient("N5", peers[5]->ip(), peers[5]->port()));
        QVERIFY(service->terminateClient("N1", peers[1]->ip(), peers[1]->port()));
        peers[4]->send(noticeDatagram(MSG_LOGOUT, names[4]), port());
        sync(*peers[4]);
        QCOMPARE(listed(), (QStringList{"N2", "N0", "N3"}));
        service.reset(); // the rest are told
        for (int i : {0, 2, 3}) {
            const auto d = peers[size_t(i)]->next();
            QVERIFY(d);
            QCOMPARE(quint8(d->at(0)), MSG_TERMINATE);
        }
    }

    // A logout for "AB1" removes only the exact "AB1" entry. " AB1" stays because names are
    // compared byte for byte.
    void logoutRemovesEveryMatchingEntry()
    {
        // The same name cannot be listed twice by logins; a name listed under
        // other spellings stays.
        Peer peer;
        QCOMPARE(login(peer, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        QCOMPARE(login(peer, QStringLiteral(" AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        peer.send(noticeDatagram(MSG_LOGOUT, QStringLiteral("AB1")), port());
        sync(peer);
        QCOMPARE(service->clients().size(), 1);
        QCOMPARE(service->clients().first().UserName, QByteArray(" AB1"));
        // The name can be admitted again at once.
        QCOMPARE(login(peer, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
    }

    // The tick difference is taken modulo 2^32, and an entry goes once it exceeds 30000. Example:
    // 0x00006000 - 0xFFFFF000 = 0x7000 = 28672, so that entry is kept. With now 999 and LastTick
    // 1000, the difference wraps to 0xFFFFFFFF, so the entry goes.
    void expiry_data()
    {
        QTest::addColumn<quint32>("lastTick");
        QTest::addColumn<quint32>("now");
        QTest::addColumn<bool>("dropped");

        QTest::newRow("silent 30000 ms") << 1000u << 31000u << false;
        QTest::newRow("silent 30001 ms") << 1000u << 31001u << true;
        QTest::newRow("just admitted") << 1000u << 1000u << false;
        QTest::newRow("across the wrap, 28672 ms") << 0xFFFFF000u << 0x00006000u << false;
        QTest::newRow("across the wrap, 30001 ms") << 0xFFFFF000u << quint32(0xFFFFF000u + 30001u) << true;
        QTest::newRow("tick behind the entry") << 1000u << 999u << true; // modulo 2^32: very long ago
    }
    // Every checkExpiry call emits expiryChecked. clientsChanged fires only when something was
    // removed.
    void expiry()
    {
        QFETCH(quint32, lastTick);
        QFETCH(quint32, now);
        QFETCH(bool, dropped);

        Peer peer;
        ticks.now = lastTick;
        QCOMPARE(login(peer, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        QSignalSpy changed(service.get(), &PresenceService::clientsChanged);
        QSignalSpy checked(service.get(), &PresenceService::expiryChecked);
        ticks.now = now;
        service->checkExpiry();
        QCOMPARE(service->clients().isEmpty(), dropped);
        QCOMPARE(changed.size(), dropped ? 1 : 0);
        QCOMPARE(checked.size(), 1);
        // Expired clients get no terminate notice, unlike those ended by the terminate calls or by
        // shutdown.
        QVERIFY(peer.silentFor(50)); // the client is not told
    }

    void keepOnlineDefersExpiry()
    {
        Peer peer;
        QCOMPARE(login(peer, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        for (quint32 t = 3000; t <= 120000; t += 2000) {
            ticks.now = 1000 + t;
            peer.send(noticeDatagram(MSG_KEEP_ONLINE, QStringLiteral("AB1")), port());
            if (t % 30000 == 0) {
                sync(peer);
                service->checkExpiry();
                QCOMPARE(service->clients().size(), 1);
            }
        }
        ticks.now += 30001;
        service->checkExpiry();
        QVERIFY(service->clients().isEmpty());
    }

    // Trace: the entry was admitted at 1000 under " AB1". The keep-online at 20000 carries "AB1"
    // and matches nothing. At 31001 the entry has been silent 30001 ms and goes.
    void blankNameNeverRenewedAndExpires()
    {
        // The client's keep-online carries the operator number as stored,
        // so an entry admitted under " AB1" is never renewed.
        Peer peer;
        QCOMPARE(login(peer, QStringLiteral(" AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        ticks.now = 20000;
        peer.send(noticeDatagram(MSG_KEEP_ONLINE, QStringLiteral("AB1")), port());
        sync(peer);
        ticks.now = 31001;
        service->checkExpiry();
        QVERIFY(service->clients().isEmpty());
    }

    // At 40000, AB1 and CD2 have been silent 39000 ms and go. The third name, admitted at 20000,
    // has been silent 20000 ms and stays. The two removals produce one clientsChanged and an
    // expired count of 2.
    void entriesExpiringTogether()
    {
        Peer a, b, c;
        QCOMPARE(login(a, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        QCOMPARE(login(b, QStringLiteral("CD2"), QStringLiteral("secret2")), LOGIN_ACCEPTED);
        ticks.now = 20000;
        QCOMPARE(login(c, Lanxi, QStringLiteral("secret3")), LOGIN_ACCEPTED);
        QSignalSpy changed(service.get(), &PresenceService::clientsChanged);
        ticks.now = 40000;
        service->checkExpiry();
        QCOMPARE(service->clients().size(), 1);
        QCOMPARE(service->clients().first().name(), Lanxi);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(service->counters().expired, 2u);
    }

    // At a 50 ms interval, several timer checks run during the 200 ms wait but remove nothing,
    // because the tick count has not moved. Once ticks advance 30001 ms, the timer alone removes
    // the entry.
    void timerRunsTheExpiryCheck()
    {
        PresenceOptions o;
        o.port = 0;
        o.expiryIntervalMs = 50;
        newService(o);
        Peer peer;
        QCOMPARE(login(peer, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        QTest::qWait(200);
        QCOMPARE(service->clients().size(), 1);
        ticks.now += 30001;
        QVERIFY(QTest::qWaitFor([this] { return service->clients().isEmpty(); }, 15000));
    }

    void terminateOneClient()
    {
        Peer a, b, c;
        QCOMPARE(login(a, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        QCOMPARE(login(b, Lanxi, QStringLiteral("secret3")), LOGIN_ACCEPTED);
        QCOMPARE(login(c, QStringLiteral("CD2"), QStringLiteral("secret2")), LOGIN_ACCEPTED);

        // List order is admission order, so index 1 is the Lanxi client, and only it gets a
        // notice.
        QVERIFY(service->terminateAt(1));
        const auto d = b.next();
        QVERIFY(d);
        QCOMPARE(d->size(), TERMINATE_NOTICE_SIZE);
        QCOMPARE(quint8(d->at(0)), MSG_TERMINATE);
        QCOMPARE(d->mid(1, 4), QByteArray(4, '\0'));
        // The name's two characters take four GBK bytes, then a NUL. The rest of the field is NUL
        // padding to its full width.
        QCOMPARE(d->mid(TERMINATE_USERNAME_OFFSET, 5), text::toGbk(Lanxi) + QByteArray(1, '\0'));
        QCOMPARE(d->mid(TERMINATE_USERNAME_OFFSET), text::toGbk(Lanxi).leftJustified(TERMINATE_USERNAME_WIDTH, '\0'));
        QVERIFY(a.silentFor(0) && c.silentFor(0));
        QCOMPARE(service->clients().size(), 2);
        QCOMPARE(service->clients().first().UserName, QByteArray("AB1"));
        QCOMPARE(service->clients().last().UserName, QByteArray("CD2"));

        // The ended client's logout matches nothing any more.
        b.send(noticeDatagram(MSG_LOGOUT, Lanxi), port());
        sync(b);
        QCOMPARE(service->clients().size(), 2);
        // Only two entries remain, so index 2 is out of range and the call fails.
        QVERIFY(!service->terminateAt(2));
        // a's address with b's port matches no entry. All three fields must agree.
        QVERIFY(!service->terminateClient("AB1", a.ip(), b.port()));
        QVERIFY(service->terminateClient("AB1", a.ip(), a.port()));
        QVERIFY(a.next());
    }

    // Destroying the service sends each listed client exactly one terminate notice carrying its
    // stored name bytes.
    void shutdownTerminatesEveryClient()
    {
        Peer a, b, c;
        QCOMPARE(login(a, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
        QCOMPARE(login(b, QStringLiteral("CD2"), QStringLiteral("secret2")), LOGIN_ACCEPTED);
        QCOMPARE(login(c, Lanxi, QStringLiteral("secret3")), LOGIN_ACCEPTED);
        service.reset();
        for (auto [peer, name] : {std::pair{&a, QByteArray("AB1")}, {&b, QByteArray("CD2")}, {&c, text::toGbk(Lanxi)}}) {
            const auto d = peer->next();
            QVERIFY(d);
            const DecodeResult r = decode(*d, Side::Client);
            QVERIFY(r.ok());
            QCOMPARE(r.kind, MSG_TERMINATE);
            QCOMPARE(std::get<TTerminateNotice>(r.record).UserNameBytes, name);
            QVERIFY(peer->silentFor(50)); // exactly one each
        }
    }

    void loginsReadTogetherCheckedTogether()
    {
        // Logins that arrive together are checked in one go, and answered
        // one by one in their order as if checked alone: the second login
        // of a name in the same burst finds it listed.
        struct CountingCheck : FakeLoginCheck {
            std::vector<size_t> batches;
            // Records each batch's size before delegating, so the test can show that several
            // logins went to the check in one call.
            std::vector<std::optional<bool>> admitsAll(const std::vector<Request> &r) override
            {
                batches.push_back(r.size());
                return FakeLoginCheck::admitsAll(r);
            }
        } counting;
        counting.add(QStringLiteral("AB1"), QStringLiteral("secret1"));
        counting.add(QStringLiteral("CD2"), QStringLiteral("secret2"));
        // Built directly, so replies here carry no handout string. The test reads statuses only.
        service = std::make_unique<PresenceService>(counting, ticks, PresenceOptions{0, 3600000, 30000});
        QVERIFY(service->start());
        Peer peer;
        const QList<std::pair<QString, QString>> logins{
            {"AB1", "secret1"}, {"AB1", "secret1"}, {"CD2", "wrong"}, {"CD2", "secret2"}, {"EF3", "x"}, {" AB1", "secret1"}};
        // Trace of the burst: AB1 accepted; AB1 already online (listed by the first); CD2 wrong,
        // refused; CD2 accepted; EF3 refused; " AB1" accepted as a different spelling. The logout
        // then removes "AB1" without a reply, and the last AB1 login is accepted. That gives seven
        // replies.
        for (const auto &[name, pw] : logins)
            peer.send(loginDatagram(name, pw), port());
        peer.send(noticeDatagram(MSG_LOGOUT, QStringLiteral("AB1")), port());
        peer.send(loginDatagram(QStringLiteral("AB1"), QStringLiteral("secret1")), port());
        QList<qint32> statuses;
        for (int i = 0; i < logins.size() + 1; ++i) {
            const auto d = peer.next();
            QVERIFY(d);
            statuses << readReply(*d).value_or(Reply{}).status;
        }
        QCOMPARE(statuses, (QList<qint32>{LOGIN_ACCEPTED, LOGIN_ALREADY_ONLINE, LOGIN_REJECTED, LOGIN_ACCEPTED,
                                          LOGIN_REJECTED, LOGIN_ACCEPTED, LOGIN_ACCEPTED}));
        QCOMPARE(std::accumulate(counting.batches.begin(), counting.batches.end(), size_t(0)), size_t(7));
        QVERIFY(*std::max_element(counting.batches.begin(), counting.batches.end()) > 1);
        // " AB1" is asked as "AB1" because the check receives the trimmed name. The second AB1 is
        // still checked even though its name is already listed.
        QCOMPARE(counting.askedNames, (QStringList{"AB1", "AB1", "CD2", "CD2", "EF3", "AB1", "AB1"}));
        // The remaining entries are CD2, " AB1" and the re-admitted AB1.
        QCOMPARE(service->clients().size(), 3);
        service.reset();
    }

    void burstIsReadToTheEnd()
    {
        // More datagrams at once than one read round takes. (All refused
        // logins from one address: the limit per address is lifted here,
        // test_login_limit has it.)
        const int n = 150;
        PresenceOptions o;
        o.port = 0;
        o.expiryIntervalMs = 3600 * 1000;
        // With the per-address failure limit raised to n, none of the 150 refusals from this one
        // address is throttled.
        o.failedLoginLimit = n;
        newService(o);
        Peer peer;
        for (int i = 0; i < n; ++i)
            peer.send(loginDatagram(QStringLiteral("NOBODY"), QStringLiteral("x")), port());
        int replies = 0;
        // Stopping at n avoids waiting out next()'s timeout after the last reply.
        while (peer.next())
            if (++replies == n)
                break;
        QCOMPARE(replies, n);
        QCOMPARE(service->counters().rejected, quint64(n));
    }

    void portIsNotShared()
    {
        // Starting on the port already in use must fail and leave this second service not
        // listening.
        PresenceService second(check, ticks, PresenceOptions{port(), 30000, 30000});
        QVERIFY(!second.start());
        QVERIFY(!second.isListening());
        QUdpSocket sharing;
        // Even a socket asking to share the address cannot bind, so the running service holds the
        // port alone.
        QVERIFY(!sharing.bind(QHostAddress::AnyIPv4, port(), QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        // The first one still serves.
        Peer peer;
        QCOMPARE(login(peer, QStringLiteral("AB1"), QStringLiteral("secret1")), LOGIN_ACCEPTED);
    }

    void ipv4Only()
    {
        QUdpSocket v6;
        // Skipped where the host has no IPv6 loopback, since the datagram could not be sent at
        // all.
        if (!v6.bind(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no IPv6 loopback here");
        v6.writeDatagram(loginDatagram(QStringLiteral("AB1"), QStringLiteral("secret1")), QHostAddress::LocalHostIPv6, port());
        QTest::qWait(200);
        // A login from the IPv6 loopback gets no reply and adds no entry.
        QVERIFY(!v6.hasPendingDatagrams());
        QVERIFY(service->clients().isEmpty());
    }
};

// A core application without widgets is enough, and its event loop drives the service's socket and
// expiry timer.
QTEST_GUILESS_MAIN(TestPresence)
#include "test_presence.moc"
