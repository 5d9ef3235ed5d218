// The server's windows: version window and tray menu, service window with its
// list, single instance, and the shell that creates everything in order.
#include "serverfakes.h"

#include "server/mainform.h"
#include "server/servershell.h"
#include "server/versionform.h"

#include "tests/support/fakemessenger.h"
#include "tests/support/testdb.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace proto;

namespace {

// Each separator becomes "-", so a whole menu's layout compares as one list. The tray menu, for
// example, reads as eight entries, two of them "-".
QStringList menuTexts(QMenu *m)
{
    QStringList t;
    for (QAction *a : m->actions())
        t << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return t;
}

// Returns exactly columnCount entries, with an empty string for any cell without an item. Callers
// can then index a cell such as [3] without a null check.
QStringList rowTexts(QTableWidget *t, int row)
{
    QStringList cells;
    for (int c = 0; c < t->columnCount(); ++c)
        cells << (t->item(row, c) ? t->item(row, c)->text() : QString());
    return cells;
}

// A messenger that does something while its question is open.
class BusyMessenger : public FakeMessenger {
public:
    // Runs before the answer is given, so a test can change the service while a question is still
    // open.
    std::function<void()> whileAsking;
    // Calls the hook first, then leaves recording and answering the question to FakeMessenger.
    Button show(const QString &c, Icon i, const QString &t, int b, Button d) override
    {
        if (whileAsking)
            whileAsking();
        return FakeMessenger::show(c, i, t, b, d);
    }
};

} // namespace

class TestServerForms : public QObject {
    Q_OBJECT
private slots:
    void versionWindowAndMenu()
    {
        // Every case calls FormCreate before show, since the labels, menu and tray are checked
        // right after. The first argument matches hasTray (true here, false in the next case). The
        // 150 and 200 ms waits further down are set against the 50 passed here.
        TForm1 f(true, 50);
        f.FormCreate();
        f.show();
        QCOMPARE(f.windowTitle(), QStringLiteral("服务器"));
        QVERIFY(f.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(f.Label1->text(), QStringLiteral("岚溪水费收费系统服务器"));
        QCOMPARE(f.Label2->text(), QStringLiteral("软件版本:1.10"));
        QCOMPARE(menuTexts(f.Menu1), (QStringList{QStringLiteral("显示主窗口"), QStringLiteral("SQL参数设置"),
                                                  QStringLiteral("-"), QStringLiteral("备份数据库"),
                                                  QStringLiteral("还原数据库"), QStringLiteral("-"),
                                                  QStringLiteral("版本"), QStringLiteral("退出")}));
        QVERIFY(f.hasTray());
        QCOMPARE(f.TrayIcon->toolTip(), QStringLiteral("岚溪软件-水费收费系统服务器"));
        QCOMPARE(f.TrayIcon->contextMenu(), f.Menu1);
        QVERIFY(!f.TrayIcon->icon().isNull());

        // Hidden by the timer, shown again by "版本", hidden by a click.
        QVERIFY(QTest::qWaitFor([&] { return !f.isVisible(); }, 15000));
        // N2 is the "版本" entry, and it makes the self-hidden window visible again.
        f.N2->trigger();
        QVERIFY(f.isVisible());
        QTest::qWait(150);
        // The wait is three times the 50 given above, so a repeating hide timer would have hidden
        // the window again by now.
        QVERIFY(f.isVisible()); // the timer ran once only
        QTest::mouseClick(f.Label1, Qt::LeftButton);
        QVERIFY(!f.isVisible());

        // One spy per signal. Checking the sum shows the four triggers gave exactly four signals
        // in all.
        QSignalSpy service(&f, &TForm1::showServiceWindow), settings(&f, &TForm1::openSettings),
            backup(&f, &TForm1::openBackup), restore(&f, &TForm1::openRestore);
        f.N1->trigger();
        f.SQL1->trigger();
        f.N3->trigger();
        f.N5->trigger();
        // With the sum at 4 and two of the counts fixed at 1, settings and backup together account
        // for the remaining two.
        QCOMPARE(service.size() + settings.size() + backup.size() + restore.size(), 4);
        QCOMPARE(service.size(), 1);
        QCOMPARE(restore.size(), 1);
    }

    // Without a notification area, the menu sits behind MenuButton and the right-click. The window
    // must then neither hide itself nor hide on a click, or nothing would stay reachable.
    void withoutNotificationAreaTheMenuStaysReachable()
    {
        TForm1 f(false, 50);
        f.FormCreate();
        f.show();
        QVERIFY(!f.hasTray());
        QVERIFY(f.MenuButton);
        QCOMPARE(f.MenuButton->menu(), f.Menu1);
        QCOMPARE(f.contextMenuPolicy(), Qt::CustomContextMenu);
        // Waits four times the 50 given above, well past the point where a tray-backed window
        // would have hidden.
        QTest::qWait(200);
        QVERIFY(f.isVisible());
        QTest::mouseClick(f.Label1, Qt::LeftButton);
        QVERIFY(f.isVisible());
    }

    // The answer travels as an int and is turned back into a Messenger::Button in exitAsksFirst.
    void exitAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("no") << int(Messenger::No) << false;
        QTest::newRow("yes") << int(Messenger::Yes) << true;
    }
    void exitAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, ends);
        // msg is never handed to the form, yet its record is checked. The form's questions
        // therefore reach it while it lives.
        FakeMessenger msg;
        // The single queued answer is used up by the single exit question.
        msg.answers << Messenger::Button(answer);
        TForm1 f(false);
        f.FormCreate();
        f.show();
        QSignalSpy closing(&f, &TForm1::serverClosing);
        f.N7->trigger();
        QCOMPARE(msg.shown.size(), 1);
        QCOMPARE(msg.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(msg.shown[0].icon, Messenger::Icon::Information);
        QCOMPARE(msg.shown[0].text, QStringLiteral("你确定要退出吗?"));
        QCOMPARE(msg.shown[0].buttons, int(Messenger::Yes | Messenger::No));
        // "yes" gives one serverClosing and a hidden window. "no" gives no signal and leaves the
        // window shown.
        QCOMPARE(closing.size(), ends ? 1 : 0);
        QCOMPARE(f.isVisible(), !ends);
    }

    void closingTheWindowOtherwiseDoesNotEndTheServer()
    {
        TForm1 f(false);
        f.FormCreate();
        f.show();
        QSignalSpy closing(&f, &TForm1::serverClosing);
        // The close is refused (close() returns false), and serverClosing is not emitted.
        QVERIFY(!f.close());
        QCOMPARE(closing.size(), 0);
    }

    void serviceWindowShowsTheList()
    {
        FakeTicks ticks;
        FakeLoginCheck check;
        check.add(QStringLiteral("AB1"), QStringLiteral("secret1"));
        check.add(QStringLiteral("CD2"), QStringLiteral("secret2"));
        // Port 0 lets the system pick one, which service.port() then reports. The last value acts
        // as the silence limit here. At 31001, AB1 (last seen at 0) is 31001 ms silent and goes,
        // while CD2 (at 20000) is only 11001 ms silent and stays.
        PresenceService service(check, ticks, PresenceOptions{0, 3600000, 30000});
        TMainForm form(service);
        form.FormCreate();
        // FormCreate is what starts the service listening. Edit1 is filled only when it does,
        // unlike in portTakenIsReported.
        QVERIFY(service.isListening());
        QCOMPARE(form.windowTitle(), QStringLiteral("岚溪水费收费系统服务器"));
        QVERIFY(!form.Edit1->text().isEmpty());
        QVERIFY(form.Edit1->isReadOnly());
        QStringList headers;
        for (int c = 0; c < form.ListView1->columnCount(); ++c)
            headers << form.ListView1->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{QStringLiteral("账号"), QStringLiteral("IP地址"), QStringLiteral("本机端口"),
                                       QStringLiteral("更新时间")}));
        QCOMPARE(form.SpeedButton2->text(), QStringLiteral("结束进程"));
        QCOMPARE(form.SpeedButton1->text(), QStringLiteral("关闭窗口"));

        Peer a, b;
        a.send(loginDatagram(QStringLiteral("AB1"), QStringLiteral("secret1")), service.port());
        QVERIFY(a.next());
        // CD2 logs in at tick 20000, later than AB1 at 0, so only AB1 has passed the limit by
        // 31001.
        ticks.now = 20000;
        b.send(loginDatagram(QStringLiteral("CD2"), QStringLiteral("secret2")), service.port());
        QVERIFY(b.next());
        QCOMPARE(form.ListView1->rowCount(), 2);
        const QStringList row0 = rowTexts(form.ListView1, 0);
        QCOMPARE(row0.mid(0, 3), (QStringList{QStringLiteral("AB1"), QStringLiteral("127.0.0.1"), QString::number(a.port())}));
        QVERIFY(QDateTime::fromString(row0[3], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
        QCOMPARE(rowTexts(form.ListView1, 1)[0], QStringLiteral("CD2"));

        // Expiry drops the silent one and stamps the rest with the time of
        // the check.
        ticks.now = 31001;
        // Set one second early because the shown time has whole seconds only.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        service.checkExpiry();
        QCOMPARE(form.ListView1->rowCount(), 1);
        QCOMPARE(rowTexts(form.ListView1, 0)[0], QStringLiteral("CD2"));
        QVERIFY(QDateTime::fromString(rowTexts(form.ListView1, 0)[3], QStringLiteral("yyyy-MM-dd HH:mm:ss")) >= before);
        // A second check at the same tick removes nothing and leaves the one row.
        service.checkExpiry();
        QCOMPARE(form.ListView1->rowCount(), 1);

        form.show();
        // Closing the window only hides it; the service keeps listening.
        form.SpeedButton1Click();
        QVERIFY(!form.isVisible());
        QVERIFY(service.isListening());
    }

    void serviceWindowFollowsLongLists()
    {
        // Admissions add their row; every other change rebuilds the list. Either
        // way the window shows the list in its order, one time on every row,
        // and no row selected after a change.
        FakeTicks ticks;
        FakeLoginCheck check;
        PresenceService service(check, ticks, PresenceOptions{0, 3600000, 30000});
        TMainForm form(service);
        form.FormCreate();
        std::vector<std::unique_ptr<Peer>> peers;
        // Each peer is kept in peers, so later logouts and keep-online notices go out from the
        // same socket that logged in.
        const auto admit = [&](int i) {
            const QString name = QStringLiteral("OP%1").arg(i);
            check.add(name, QStringLiteral("pw"));
            peers.push_back(std::make_unique<Peer>());
            peers.back()->send(loginDatagram(name, QStringLiteral("pw")), service.port());
            return peers.back()->next().has_value();
        };
        // Besides order and content, every row must carry row 0's non-empty time, and no row may
        // be selected.
        const auto shownAsListed = [&] {
            const auto &clients = service.clients();
            if (form.ListView1->rowCount() != clients.size())
                return false;
            for (int i = 0; i < clients.size(); ++i) {
                const QStringList row = rowTexts(form.ListView1, i);
                if (row.mid(0, 3) != QStringList{clients[i].name(), clients[i].address().toString(),
                                                 QString::number(clients[i].Port)}
                    || row[3] != rowTexts(form.ListView1, 0)[3] || row[3].isEmpty())
                    return false;
            }
            return form.ListView1->selectionModel()->selectedRows().isEmpty();
        };
        for (int i = 0; i < 40; ++i) {
            // A row is selected halfway through, so the check afterwards shows that admissions
            // also clear the selection.
            if (i == 20)
                form.ListView1->selectRow(7);
            QVERIFY(admit(i));
        }
        QVERIFY(shownAsListed());
        // This removes by list index: OP5 goes, and the list is rebuilt.
        QVERIFY(service.terminateAt(5));
        QVERIFY(shownAsListed());
        form.ListView1->selectRow(3);
        QVERIFY(admit(40));
        QVERIFY(shownAsListed());
        // After OP5's removal, the rows are OP0–OP4 and OP6–OP40: 40 rows, with OP40 at index 39.
        QCOMPARE(rowTexts(form.ListView1, 39)[0], QStringLiteral("OP40"));
        // A logout from the middle, one at the end, with a row selected.
        form.ListView1->selectRow(12);
        // peers[10] and peers[40] are the sockets that logged in as OP10 and OP40.
        peers[10]->send(noticeDatagram(MSG_LOGOUT, QStringLiteral("OP10")), service.port());
        peers[40]->send(noticeDatagram(MSG_LOGOUT, QStringLiteral("OP40")), service.port());
        // 40 rows less the two logouts gives 38.
        QVERIFY(QTest::qWaitFor([&] { return service.clients().size() == 38; }, 15000));
        QVERIFY(shownAsListed());
        // The rows are OP0–OP4 at 0–4, then OP6–OP9 at 5–8, so with OP10 gone OP11 lands at 9.
        QCOMPARE(rowTexts(form.ListView1, 9)[0], QStringLiteral("OP11"));
        // Expiry of some: the list made again.
        ticks.now = 31001;
        // At tick 31001 these two renew, while every other client, last seen at 0, is 31001 ms
        // silent and expires.
        peers[0]->send(noticeDatagram(MSG_KEEP_ONLINE, QStringLiteral("OP0")), service.port());
        peers[39]->send(noticeDatagram(MSG_KEEP_ONLINE, QStringLiteral("OP39")), service.port());
        // Waits until both notices have been handled, so that checkExpiry sees the renewals.
        QVERIFY(QTest::qWaitFor([&] { return service.counters().renewed == 2; }, 15000));
        service.checkExpiry();
        // Of the 38 clients, only the two that renewed remain.
        QCOMPARE(service.clients().size(), 2);
        QVERIFY(shownAsListed());
    }

    void endingTheSelectedClient()
    {
        FakeTicks ticks;
        FakeLoginCheck check;
        check.add(QStringLiteral("AB1"), QStringLiteral("secret1"));
        check.add(QStringLiteral("CD2"), QStringLiteral("secret2"));
        check.add(QStringLiteral("EF3"), QStringLiteral("secret3"));
        PresenceService service(check, ticks, PresenceOptions{0, 3600000, 30000});
        TMainForm form(service);
        form.FormCreate();
        Peer a, b, c;
        // Logs in AB1, CD2 and EF3 in that order, each with secret1, secret2 or secret3 to match
        // its number.
        for (auto [peer, n] : {std::pair{&a, 1}, {&b, 2}, {&c, 3}}) {
            const QString name = QStringList{QStringLiteral("AB1"), QStringLiteral("CD2"), QStringLiteral("EF3")}[n - 1];
            peer->send(loginDatagram(name, QStringLiteral("secret%1").arg(n)), service.port());
            QVERIFY(peer->next());
        }

        BusyMessenger msg;
        // With no hook set, BusyMessenger acts as a plain FakeMessenger.
        form.SpeedButton2Click(); // nothing selected: nothing asked
        QVERIFY(msg.shown.isEmpty());

        form.ListView1->selectRow(1);
        // Answering No ends nothing: all three clients stay, and b gets no datagram within 50 ms.
        msg.answers << Messenger::No;
        form.SpeedButton2Click();
        QCOMPARE(msg.shown.size(), 1);
        QCOMPARE(msg.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(msg.shown[0].icon, Messenger::Icon::Information);
        QCOMPARE(msg.shown[0].text, QStringLiteral("你确定要结束当前所选的客户端进程吗?"));
        QCOMPARE(msg.shown[0].buttons, int(Messenger::Yes | Messenger::No));
        QCOMPARE(service.clients().size(), 3);
        QVERIFY(b.silentFor(50));

        // The first client leaves while the question is open: the one shown
        // in the selected row is ended all the same, and no other.
        form.ListView1->selectRow(1);
        // Removing index 0 during the question shifts CD2 from index 1 to 0 and EF3 into index 1.
        // Ending by the row's old index would hit EF3, but the test expects CD2.
        msg.whileAsking = [&] { service.terminateAt(0); };
        form.SpeedButton2Click();
        QVERIFY(a.next()); // its own notice from terminateAt
        const auto d = b.next();
        QVERIFY(d);
        QCOMPARE(quint8(d->at(0)), MSG_TERMINATE);
        // The name is checked at TERMINATE_USERNAME_OFFSET with its terminating zero, so "CD2"
        // cannot match a longer name.
        QCOMPARE(d->mid(TERMINATE_USERNAME_OFFSET, 4), QByteArray("CD2\0", 4));
        QVERIFY(c.silentFor(50));
        QCOMPARE(form.ListView1->rowCount(), 1);
        QCOMPARE(rowTexts(form.ListView1, 0)[0], QStringLiteral("EF3"));

        // A rebuild leaves no row selected: the client that moves into a
        // once selected row is not the operator's choice.
        form.ListView1->selectRow(0);
        // A new login rebuilds the list, and the rebuild clears the selection of row 0.
        Peer again;
        again.send(loginDatagram(QStringLiteral("AB1"), QStringLiteral("secret1")), service.port());
        QVERIFY(again.next());
        QCOMPARE(form.ListView1->rowCount(), 2);
        QVERIFY(form.ListView1->selectionModel()->selectedRows().isEmpty());
        msg.clear();
        msg.whileAsking = {};
        // With no row selected, no question is asked and no client is ended.
        form.SpeedButton2Click();
        QVERIFY(msg.shown.isEmpty());
        QCOMPARE(service.clients().size(), 2);
        QVERIFY(c.silentFor(50) && again.silentFor(0));
    }

    void portTakenIsReported()
    {
        FakeMessenger msg;
        QUdpSocket holder;
        // Port 0 gives a free port, and holding it keeps the service from binding the same one.
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0));
        FakeTicks ticks;
        FakeLoginCheck check;
        PresenceService service(check, ticks, PresenceOptions{holder.localPort(), 30000, 30000});
        TMainForm form(service);
        form.FormCreate();
        QVERIFY(!service.isListening());
        // The port number is part of the report text.
        QCOMPARE(msg.texts(), QStringList{QStringLiteral("绑定%1端口失败，可能此端口被其他程序占用了.").arg(holder.localPort())});
        // Unlike a successful start, Edit1 stays empty when nothing is listening.
        QVERIFY(form.Edit1->text().isEmpty());
    }

    void oneInstancePerComputer()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("server.lock"));
        FakeMessenger msg;
        // The returned handle owns the claim; once reset, the claim can be made again.
        auto first = claimSingleInstance(path);
        QVERIFY(first);
        QVERIFY(msg.shown.isEmpty());
        QVERIFY(!claimSingleInstance(path));
        QCOMPARE(msg.shown.size(), 1);
        QCOMPARE(msg.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(msg.shown[0].icon, Messenger::Icon::Information);
        QCOMPARE(msg.shown[0].text, QStringLiteral("注意：岚溪水费管理服务器已在运行中!"));
        first.reset();
        QVERIFY(claimSingleInstance(path));

        // A holder that was killed leaves a lock that no longer counts.
        const pid_t child = ::fork();
        if (child == 0) {
            QLockFile held(path);
            held.setStaleLockTime(0);
            ::_exit(held.tryLock(0) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Exit status 0 shows the child really held the lock before it died.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY(QFile::exists(path));
        msg.clear();
        QVERIFY(claimSingleInstance(path));
        QVERIFY(msg.shown.isEmpty());
    }

    void shellCreatesAndWiresTheWindows()
    {
        QNW_REQUIRE_CLUSTER();
        testsupport::TestCatalog cat;
        // Stores AB1 with the digest of "secret1", so the login check admits AB1/secret1.
        cat.owner().exec(QStringLiteral("insert into bx_manager (mnum, mpass) values ('AB1', ?)"),
                         {text::passwordDigest(QStringLiteral("secret1"))});
        QTemporaryDir dir;
        const ConnParams p = cat.params();
        // The server's address is saved as "host,port".
        QVERIFY(SettingsFile(dir.path()).save(DbSettings{QStringLiteral("%1,%2").arg(p.host).arg(p.port), p.user, p.password}));

        FakeMessenger msg;
        ServerOptions o;
        o.dir = dir.path();
        o.catalog = cat.name();
        o.presence.port = 0;
        o.trayAvailable = false;
        auto shell = std::make_unique<ServerShell>(o);
        QSignalSpy finished(shell.get(), &ServerShell::finished);
        shell->start();
        // On failure, the message's last text is printed.
        QVERIFY2(msg.shown.isEmpty(), qPrintable(msg.lastText()));
        QVERIFY(shell->presence.isListening());
        QVERIFY(shell->Form1.isVisible());
        QVERIFY(!shell->MainForm.isVisible());
        QVERIFY(!shell->Setup_Dlg.isVisible());
        QVERIFY(shell->service.isOpen());
        // The string handed to clients is the one the setup dialog connected with.
        QCOMPARE(shell->presence.handoutString(), shell->Setup_Dlg.ConnectionString);

        shell->Form1.N1->trigger();
        QVERIFY(shell->MainForm.isVisible());

        Peer peer;
        peer.send(loginDatagram(QStringLiteral("AB1"), QStringLiteral("secret1")), shell->presence.port());
        const auto d = peer.next();
        QVERIFY(d);
        const DecodeResult r = decode(*d, Side::Client);
        QCOMPARE(std::get<TLoginReply>(r.record).Status, LOGIN_ACCEPTED);
        // An admitted client receives the catalog's connection string.
        QCOMPARE(std::get<TLoginReply>(r.record).ConnectionString, cat.connectionString());
        QCOMPARE(shell->MainForm.ListView1->rowCount(), 1);

        // A restore that worked ends the server; the listed client is told.
        emit shell->Reset_Dlg.restored();
        // A successful restore makes the shell emit finished, once.
        QCOMPARE(finished.size(), 1);
        shell.reset();
        // The terminate notice for the listed client is read after the shell has been destroyed.
        const auto t = peer.next();
        QVERIFY(t);
        QCOMPARE(quint8(t->at(0)), MSG_TERMINATE);
    }
};

// Runs every private slot of TestServerForms in order, with the _data slots feeding their cases.
QTEST_MAIN(TestServerForms)
#include "test_forms.moc"
