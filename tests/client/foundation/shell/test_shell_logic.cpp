// The plain rules of the shell: the clock check, the workstation identity,
// the single instance, and the session's fallbacks without a database.
#include "shellfakes.h"

#include "client/foundation/session.h"
#include "client/foundation/shell/clockcheck.h"
#include "client/foundation/shell/startup.h"
#include "tests/support/fakemessenger.h"

#include <QFile>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QStyle>
#include <QTest>
#include <memory>

using shell::ClockVerdict;

namespace {
// Parses only the exact form "yyyy-MM-dd HH:mm:ss" as local time; any other text gives an invalid
// QDateTime.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
// Six lowercase hex pairs joined by hyphens, as in "00-1a-2b-3c-4d-5e": the form every MAC in
// these tests must take.
const QRegularExpression kMac(QStringLiteral("^[0-9a-f]{2}(-[0-9a-f]{2}){5}$"));
} // namespace

class TestShellLogic : public QObject {
    Q_OBJECT
private slots:
    void clockCheck_data();
    void clockCheck();
    void clockMessage();
    void hostChoice_data();
    void hostChoice();
    void macFallback();
    void hostInfoOfThisMachine();
    void singleInstance();
    void staleLockTakenOver();
    void passwordsShownAsStars();
    void sessionWithoutDatabase();
};

// Each row gives a server time, a local time and the expected verdict kind. The rows pin the
// limits: 120 whole minutes still agree and 121 warn, in either direction. A different calendar
// date is fatal even 20 seconds apart, and so is the same hour in another year.
void TestShellLogic::clockCheck_data()
{
    QTest::addColumn<QDateTime>("server");
    QTest::addColumn<QDateTime>("local");
    QTest::addColumn<int>("kind");
    QTest::newRow("dates differ across midnight") << at("2024-03-01 23:59:50") << at("2024-03-02 00:00:10")
                                                  << int(ClockVerdict::Fatal);
    QTest::newRow("same time") << at("2024-03-01 10:00:00") << at("2024-03-01 10:00:00") << int(ClockVerdict::Agree);
    QTest::newRow("120 minutes") << at("2024-03-01 10:00:00") << at("2024-03-01 12:00:00") << int(ClockVerdict::Agree);
    QTest::newRow("121 minutes") << at("2024-03-01 10:00:00") << at("2024-03-01 12:01:00") << int(ClockVerdict::Warn);
    QTest::newRow("121 minutes the other way") << at("2024-03-01 12:01:00") << at("2024-03-01 10:00:00")
                                               << int(ClockVerdict::Warn);
    // 10:00:59 to 12:00:00 is 119 minutes and 1 second. It agrees, like the 120-minute row, so the
    // check does not let the seconds push it over the limit.
    QTest::newRow("seconds do not count") << at("2024-03-01 10:00:59") << at("2024-03-01 12:00:00")
                                          << int(ClockVerdict::Agree);
    QTest::newRow("same hour, another year") << at("2023-03-01 10:00:00") << at("2024-03-01 10:00:00")
                                             << int(ClockVerdict::Fatal);
}

void TestShellLogic::clockCheck()
{
    QFETCH(QDateTime, server);
    QFETCH(QDateTime, local);
    QFETCH(int, kind);
    // checkClocks takes the local time first and the server time second, the reverse of the column
    // order above.
    const ClockVerdict v = shell::checkClocks(local, server);
    QCOMPARE(int(v.kind), kind);
    // Only an agreeing verdict must carry no text. Warn and Fatal texts are checked in
    // clockMessage.
    if (kind == ClockVerdict::Agree)
        QVERIFY(v.text.isEmpty());
}

void TestShellLogic::clockMessage()
{
    // The local time is 00:00:10 on the 2nd and the server time is 23:59:50 on the 1st. The
    // message must name each under its own label, which shows the arguments are not swapped
    // inside.
    const ClockVerdict fatal = shell::checkClocks(at("2024-03-02 00:00:10"), at("2024-03-01 23:59:50"));
    QCOMPARE(fatal.caption, QStringLiteral("严重错误"));
    QCOMPARE(fatal.text, QStringLiteral("服务器日期与本机日期不同\n服务器时间:2024-03-01 23:59:50\n"
                                        "本地机时间:2024-03-02 00:00:10\n"
                                        "请将本机(或服务器)时间进行修改,使它们时差在2小时之内!"));
    const ClockVerdict warn = shell::checkClocks(at("2024-03-01 12:01:00"), at("2024-03-01 10:00:00"));
    QCOMPARE(warn.caption, QStringLiteral("注意"));
    // Only the opening of the warning is fixed here: its first line and the server time line.
    QVERIFY(warn.text.startsWith(QStringLiteral("服务器时间与本机时间误差较大\n服务器时间:2024-03-01 10:00:00\n")));
}

void TestShellLogic::hostChoice_data()
{
    using hostinfo::Interface;
    // Each row is a list of interfaces and the IP and MAC that choose must pick. Empty strings
    // mean nothing was found.
    QTest::addColumn<QList<Interface>>("interfaces");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mac");
    // Interface takes the name, three flags, the hardware address and the addresses, in that
    // order. lo differs from eth0 and wlan0 only in its third flag and its all-zero address.
    const Interface lo{QStringLiteral("lo"), true, true, true, QStringLiteral("00:00:00:00:00:00"),
                       {QHostAddress(QStringLiteral("127.0.0.1"))}};
    const Interface eth0{QStringLiteral("eth0"), true, true, false, QStringLiteral("00:1A:2B:3C:4D:5E"),
                         {QHostAddress(QStringLiteral("fe80::1")), QHostAddress(QStringLiteral("192.168.1.10")),
                          QHostAddress(QStringLiteral("192.168.1.11"))}};
    const Interface wlan{QStringLiteral("wlan0"), true, true, false, QStringLiteral("AA:BB:CC:00:11:22"),
                         {QHostAddress(QStringLiteral("10.0.0.5"))}};
    // A copy of wlan0 that differs only in running being false.
    Interface down = wlan;
    down.running = false;
    // tun0 has no hardware address at all, unlike lo, which has an all-zero one.
    Interface tun{QStringLiteral("tun0"), true, true, false, QString(), {QHostAddress(QStringLiteral("10.8.0.2"))}};
    // With lo alone, both the IP and the MAC stay empty.
    QTest::newRow("loopback only") << QList<Interface>{lo} << QString() << QString();
    QTest::newRow("last IPv4 address of the interface")
        << QList<Interface>{lo, eth0} << "192.168.1.11" << "00-1a-2b-3c-4d-5e";
    // When two interfaces qualify, the later one in the list supplies both the IP and the MAC.
    QTest::newRow("two interfaces: the last listed") << QList<Interface>{eth0, wlan} << "10.0.0.5" << "aa-bb-cc-00-11-22";
    // down would win as the last listed, but because it is not running, eth0 is chosen.
    QTest::newRow("an interface not running is skipped") << QList<Interface>{eth0, down} << "192.168.1.11"
                                                         << "00-1a-2b-3c-4d-5e";
    // The IP is still taken when the interface has no hardware address; the MAC then stays empty.
    QTest::newRow("no hardware address") << QList<Interface>{tun} << "10.8.0.2" << QString();
}

void TestShellLogic::hostChoice()
{
    QFETCH(QList<hostinfo::Interface>, interfaces);
    QFETCH(QString, ip);
    QFETCH(QString, mac);
    const hostinfo::Choice c = hostinfo::choose(interfaces);
    QCOMPARE(c.ip, ip);
    QCOMPARE(c.mac, mac);
}

void TestShellLogic::macFallback()
{
    // An all-zero address and an address with only three pairs both format to an empty string, so
    // the caller must fall back.
    QCOMPARE(hostinfo::formatMac(QStringLiteral("00:00:00:00:00:00")), QString());
    QCOMPARE(hostinfo::formatMac(QStringLiteral("00:1A:2B")), QString());
    // A machine id yields a MAC in the kMac form. A trailing newline, as read from a file, gives
    // the same result, and different input gives a different MAC. Empty input gives an empty
    // string.
    const QString a = hostinfo::macFromMachineId(QStringLiteral("3d121f5e0a8c4d5b9b1d2c3e4f506172"));
    QVERIFY(kMac.match(a).hasMatch());
    QCOMPARE(hostinfo::macFromMachineId(QStringLiteral("3d121f5e0a8c4d5b9b1d2c3e4f506172\n")), a);
    QVERIFY(hostinfo::macFromMachineId(QStringLiteral("another")) != a);
    QCOMPARE(hostinfo::macFromMachineId(QString()), QString());
}

void TestShellLogic::hostInfoOfThisMachine()
{
    Session s(QStringLiteral("hostinfo"));
    // ip starts as "keep", so the check below can tell whether GetHostInfo overwrote it.
    QString ip = QStringLiteral("keep"), host, mac;
    s.GetHostInfo(ip, host, mac);
    QVERIFY(!host.isEmpty());
    QVERIFY2(kMac.match(mac).hasMatch(), qPrintable(mac));
    // Without a usable IPv4 address, ip may be left as it was. Otherwise it must be an IPv4
    // address.
    QVERIFY(ip == QLatin1String("keep") || QHostAddress(ip).protocol() == QAbstractSocket::IPv4Protocol);
    // Stable for the workstation.
    QString ip2, host2, mac2;
    s.GetHostInfo(ip2, host2, mac2);
    QCOMPARE(mac2, mac);
}

void TestShellLogic::singleInstance()
{
    // The lock file lives in a fresh temporary directory, so no real instance can interfere.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qnwatch.lock"));
    FakeMessenger msg;
    {
        QLockFile first(path);
        QVERIFY(shell::claimSingleInstance(first));
        // A second QLockFile on the same path, in the same process, stands for a second start. It
        // must be refused, and exactly one information message is shown.
        QLockFile second(path);
        QVERIFY(!shell::claimSingleInstance(second));
        QCOMPARE(msg.texts(), QStringList{QStringLiteral("注意：岚溪水费管理系统已在运行中!")});
        QCOMPARE(msg.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(msg.shown[0].icon, Messenger::Icon::Information);
        // An old lock of a living holder still holds.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
        f.close();
        QLockFile third(path);
        QVERIFY(!shell::claimSingleInstance(third));
    }
    // The first one ended: the next start runs.
    msg.clear();
    // first was destroyed at the closing brace above, which releases its lock. A new claim then
    // succeeds without any message.
    QLockFile again(path);
    QVERIFY(shell::claimSingleInstance(again));
    QVERIFY(msg.shown.isEmpty());
}

void TestShellLogic::staleLockTakenOver()
{
    // A lock left by a client that died (its process is gone).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qnwatch.lock"));
    QProcess p;
    // /bin/true exits at once, leaving a process id that no longer runs.
    p.start(QStringLiteral("/bin/true"));
    QVERIFY(p.waitForFinished());
    // Once the process has finished, processId() may read 0, so a fixed fallback id is used
    // instead.
    const qint64 deadPid = p.processId() ? p.processId() : 999999;
    // Qt writes its own lock format. Only the first line, the process id, is replaced below, so
    // the file stays readable to QLockFile.
    QLockFile probe(path); // learn the file's form from Qt itself
    QVERIFY(probe.tryLock());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    // unlock removes the file. It is then rewritten whole with the dead id, so it looks like a
    // lock left by a crashed client.
    probe.unlock();
    lines[0] = QByteArray::number(deadPid);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(lines.join('\n'));
    f.close();
    FakeMessenger msg;
    QLockFile next(path);
    // The lock of a dead process is taken over silently.
    QVERIFY(shell::claimSingleInstance(next));
    QVERIFY(msg.shown.isEmpty());
}

void TestShellLogic::passwordsShownAsStars()
{
    // style is declared before edit, so edit is destroyed first and never uses a freed style.
    const std::unique_ptr<QStyle> style(shell::applicationStyle());
    QLineEdit edit;
    edit.setStyle(style.get());
    edit.setEchoMode(QLineEdit::Password);
    edit.setText(QStringLiteral("ab 中"));
    // Four characters, a space and a CJK one among them, give exactly four stars. The style chosen
    // by applicationStyle decides the mask character.
    QCOMPARE(edit.displayText(), QStringLiteral("****"));
}

void TestShellLogic::sessionWithoutDatabase()
{
    FakeMessenger msg;
    TestClock clock;
    // The local clock is fixed, so the server time the session reports can be compared exactly.
    clock.set(at("2024-05-06 07:08:09"));
    Session s(QStringLiteral("nodb"));
    s.setLocalClock(&clock);
    // Without a database, the server time and its text fall back to the local clock.
    QCOMPARE(s.ServerNow(), at("2024-05-06 07:08:09"));
    QCOMPARE(s.ServerNowText(), QStringLiteral("2024-05-06 07:08:09"));
    // Loading the settings fails, and UserNumDigits keeps its zero default.
    QVERIFY(!s.LoadSetup());
    QCOMPARE(s.UserNumDigits, 0);
    // A log write with no database behind it shows a single error message instead of failing
    // silently.
    s.WriteLog(QStringLiteral("人员信息"), QStringLiteral("登录"), QStringLiteral("x"));
    QCOMPARE(msg.texts(), QStringList{QStringLiteral("日志记录失败!")});
    QCOMPARE(msg.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(msg.shown[0].icon, Messenger::Icon::Error);
}

QTEST_MAIN(TestShellLogic)
#include "test_shell_logic.moc"
