#pragma once
// The whole login server on a test's catalog: Server.ini naming the given
// login, the service on a free port, its report channel kept as lines (or,
// with toStandardError, left to the program's own: standard error), and a
// login made from a socket of its own, so an answer can only be the one to
// that request.
#include "serverfakes.h"

#include "server/servershell.h"

#include "tests/support/fakemessenger.h"
#include "tests/support/testdb.h"

#include <QTemporaryDir>
#include <QTest>

#include <list>
#include <memory>

struct ShellUnderTest {
    // settings: what Server.ini holds; catalog: the catalog the connection
    // string names.
    ShellUnderTest(const DbSettings &settings, const QString &catalog, bool toStandardError = false)
    {
        QVERIFY(dir.isValid());
        QVERIFY(SettingsFile(dir.path()).save(settings));
        ServerOptions o;
        o.dir = dir.path();
        o.catalog = catalog;
        o.presence.port = 0;
        o.trayAvailable = false;
        o.connectRetryMs = 60 * 60 * 1000; // no retry within a test
        ServerServices services;
        if (!toStandardError)
            services.report = [this](const QString &line) { lines << line; };
        shell = std::make_unique<ServerShell>(o, services);
        shell->start();
    }
    // The catalog's programs' login.
    explicit ShellUnderTest(const testsupport::TestCatalog &cat, bool toStandardError = false)
        : ShellUnderTest(DbSettings{QStringLiteral("%1,%2").arg(cat.params().host).arg(cat.params().port),
                                    cat.params().user, cat.params().password},
                         cat.name(), toStandardError)
    {
    }

    // Sends a login from a socket of its own; the socket, to read its answer.
    Peer &send(const QString &number, const QString &password)
    {
        Peer &peer = peers.emplace_back();
        peer.send(loginDatagram(number, password), shell->presence.port());
        return peer;
    }
    // The status answered to that login; -1: no answer.
    static qint32 status(Peer &peer, int timeoutMs = 20000)
    {
        const auto d = peer.next(timeoutMs);
        if (!d)
            return -1;
        const proto::DecodeResult r = proto::decode(*d, proto::Side::Client);
        return r.ok() && r.kind == proto::MSG_LOGIN_REPLY ? std::get<proto::TLoginReply>(r.record).Status : -2;
    }
    qint32 login(const QString &number, const QString &password) { return status(send(number, password)); }

    QTemporaryDir dir;
    FakeMessenger msg;
    QStringList lines;
    std::list<Peer> peers;
    std::unique_ptr<ServerShell> shell;
};
