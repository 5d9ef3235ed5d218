#pragma once
// Fakes for the login server's replaceable services, and a UDP peer that
// plays a client on loopback.
#include "server/presence.h"
#include "server/services.h"

#include "common/text.h"
#include "protocol/protocol.h"

#include <QHash>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include <optional>

class FakeTicks : public TickSource {
public:
    quint32 now = 0;
    quint32 ticks() override { return now; }
};

// Operators by number (without regard to case, as the catalog has them) and
// password digest; unavailable: the check cannot run.
class FakeLoginCheck : public LoginCheck {
public:
    QHash<QString, QString> operators; // upper-case number -> digest
    bool unavailable = false;
    QStringList askedNames;

    void add(const QString &number, const QString &password)
    {
        operators.insert(text::upper(number), text::passwordDigest(password));
    }
    std::optional<bool> admits(const QString &name, const QString &digest) override
    {
        askedNames << name;
        if (unavailable)
            return std::nullopt;
        const auto it = operators.constFind(text::upper(name));
        return it != operators.constEnd() && *it == digest;
    }
};

class FakeClock : public LocalClock {
public:
    QDateTime at = QDateTime(QDate(2012, 5, 3), QTime(14, 25, 30));
    QDateTime now() override { return at; }
};

class FakeChooser : public FileChooser {
public:
    QString answer; // empty: cancelled
    QString proposed, filter, suffix;
    int asked = 0;
    QString saveFile(QWidget *, const QString &proposedName, const QString &f, const QString &s) override
    {
        ++asked;
        proposed = proposedName;
        filter = f;
        suffix = s;
        return answer;
    }
    QString openFile(QWidget *, const QString &f, const QString &s) override
    {
        ++asked;
        filter = f;
        suffix = s;
        return answer;
    }
};

// A client's socket on loopback.
class Peer {
public:
    explicit Peer(const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.1")))
    {
        QVERIFY2(sock.bind(address, 0), "peer cannot bind");
    }
    quint16 port() const { return sock.localPort(); }
    quint32 ip() const { return sock.localAddress().toIPv4Address(); }

    void send(const QByteArray &d, quint16 serverPort)
    {
        sock.writeDatagram(d, QHostAddress(QStringLiteral("127.0.0.1")), serverPort);
    }
    // The next datagram, waiting up to timeoutMs while the event loop runs
    // (generous: it returns as soon as one is there).
    std::optional<QByteArray> next(int timeoutMs = 15000)
    {
        if (!QTest::qWaitFor([this] { return sock.hasPendingDatagrams(); }, timeoutMs))
            return std::nullopt;
        return sock.receiveDatagram(2000).data();
    }
    // Nothing arrives within ms.
    bool silentFor(int ms)
    {
        QTest::qWait(ms);
        return !sock.hasPendingDatagrams();
    }

    QUdpSocket sock;
};

inline QByteArray loginDatagram(const QString &name, const QString &password)
{
    proto::TLoginRequest r;
    r.UserName = name;
    r.Password = text::passwordDigest(password);
    return proto::encode(r);
}

inline QByteArray noticeDatagram(quint8 kind, const QString &name)
{
    proto::TUserNotice n;
    n.MsgType = kind;
    n.UserName = name;
    return proto::encode(n);
}
