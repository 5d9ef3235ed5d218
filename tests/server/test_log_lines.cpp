// What a datagram or the database carries stays on its line of the login
// server's log: a login name holding a line break cannot write a line of its
// own choosing, nor can the database's words that name such a text.
// The log is read as the program writes it: standard error.
#include "shellfixture.h"

#include "server/logline.h"

#include <QFile>
#include <QTemporaryFile>

#include <unistd.h>

using namespace proto;

namespace {

// Standard error into a file of this test's, for as long as it lives.
class CapturedStandardError {
public:
    CapturedStandardError()
    {
        QVERIFY(m_file.open());
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        QVERIFY(m_saved >= 0);
        QVERIFY(::dup2(m_file.handle(), STDERR_FILENO) >= 0);
    }
    ~CapturedStandardError() { restore(); }
    // The lines written so far (the last end of line ends the last one).
    QStringList lines()
    {
        std::fflush(stderr);
        QFile f(m_file.fileName());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QString all = QString::fromUtf8(f.readAll());
        if (all.endsWith(u'\n'))
            all.chop(1);
        return all.isEmpty() ? QStringList() : all.split(u'\n');
    }
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

QStringList containing(const QStringList &lines, const QString &part)
{
    QStringList out;
    for (const QString &l : lines)
        if (l.contains(part))
            out << l;
    return out;
}

} // namespace

class TestLogLines : public QObject {
    Q_OBJECT
private slots:
    void escaped_data();
    void escaped();
    void datagramNameStaysOnItsLine();
    void databaseWordsStayOnTheirLine();
};

void TestLogLines::escaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    const auto u = [](const char *s) { return QString::fromUtf8(s); };
    QTest::newRow("plain") << u("tapserver: login refused") << u("tapserver: login refused");
    QTest::newRow("Chinese and an ideographic space") << u("岚溪\u3000测试员 (来自192.168.1.20)")
                                                      << u("岚溪\u3000测试员 (来自192.168.1.20)");
    QTest::newRow("line feed") << u("A\ntapserver: FAKE") << u("A\\ntapserver: FAKE");
    QTest::newRow("carriage return, tab") << u("a\r\tb") << u("a\\r\\tb");
    QTest::newRow("backslash, so an escape cannot be forged") << u("A\\ntapserver") << u("A\\\\ntapserver");
    QTest::newRow("NUL, escape, bell, unit separator")
        << QString(QChar(0)) + u("\x1b[2J\a\x1f") << u("\\x00\\x1b[2J\\x07\\x1f");
    QTest::newRow("delete and the C1 controls") << u("\x7f\u0085\u009b\u0080") << u("\\x7f\\x85\\x9b\\x80");
    QTest::newRow("line and paragraph separators") << u("a\u2028b\u2029c") << u("a\\u2028b\\u2029c");
    QTest::newRow("direction turned") << u("\u202eFAKE\u202c \u2066x\u2069 \u200f") << u("\\u202eFAKE\\u202c \\u2066x\\u2069 \\u200f");
    QTest::newRow("full-width and symbols kept") << u("ＡＢ１ ¥ € … 「」") << u("ＡＢ１ ¥ € … 「」");
}

void TestLogLines::escaped()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(logline::escaped(text), line);
}

void TestLogLines::datagramNameStaysOnItsLine()
{
    // Anyone on the network can send this login.
    QNW_REQUIRE_CLUSTER();
    testsupport::TestCatalog cat;
    CapturedStandardError log;
    ShellUnderTest server(cat, true);
    QVERIFY(server.shell->service.isOpen());
    Peer &peer = server.send(QStringLiteral("A\ntapserver: FAKE"), QStringLiteral("x"));
    QCOMPARE(ShellUnderTest::status(peer), LOGIN_REJECTED);
    // The same name with the right password of the test's operator in it
    // is no operator either; and a name of Chinese text is logged as it is.
    QCOMPARE(server.login(QStringLiteral("岚溪\r\n"), testsupport::testPassword()), LOGIN_REJECTED);
    const QStringList lines = log.lines();
    log.restore();

    const QStringList fake = containing(lines, QStringLiteral("FAKE"));
    QCOMPARE(fake.size(), 1);
    QVERIFY2(fake[0].startsWith(QStringLiteral("tapserver: ")), qPrintable(fake[0]));
    QVERIFY2(fake[0].contains(QStringLiteral("login refused: operator \"A\\ntapserver: FAKE\" from 127.0.0.1:%1")
                                  .arg(peer.port())),
             qPrintable(fake[0]));
    for (const QString &l : lines)
        QVERIFY2(!l.startsWith(QStringLiteral("tapserver: FAKE")), qPrintable(l));
    const QStringList chinese = containing(lines, QStringLiteral("岚溪"));
    QCOMPARE(chinese.size(), 1);
    QVERIFY2(chinese[0].contains(QStringLiteral("operator \"岚溪\\r\\n\"")), qPrintable(chinese[0]));
}

void TestLogLines::databaseWordsStayOnTheirLine()
{
    // The database's words carry what they name: a catalog whose name holds
    // a line break is refused in words of two lines; the start-up reports
    // them on one.
    QNW_REQUIRE_CLUSTER();
    const ConnParams p = testsupport::adminParams();
    CapturedStandardError log;
    ShellUnderTest server(DbSettings{QStringLiteral("%1,%2").arg(p.host).arg(p.port),
                                     qEnvironmentVariable("QNW_TEST_ROLE"),
                                     qEnvironmentVariable("QNW_TEST_ROLE_PASSWORD")},
                          QStringLiteral("nothing\ntapserver: FAKE"), true);
    QVERIFY(!server.shell->service.isOpen());
    const QStringList lines = log.lines();
    log.restore();

    const QStringList fake = containing(lines, QStringLiteral("FAKE"));
    QVERIFY2(!fake.isEmpty(), qPrintable(lines.join(u'\n')));
    for (const QString &l : fake) {
        QVERIFY2(l.startsWith(QStringLiteral("tapserver: no database connection")), qPrintable(l));
        QVERIFY2(l.contains(QStringLiteral("nothing\\ntapserver: FAKE")), qPrintable(l));
    }
}

QTEST_MAIN(TestLogLines)
#include "test_log_lines.moc"
