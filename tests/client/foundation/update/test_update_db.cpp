// Self-update against the database: the upload dialog (show, upload, clear,
// log rows) and the check at start (equal, lower and higher versions,
// mandatory and offered; damaged, badly signed and unverifiable releases
// refused with the program file untouched; a good release put in place and
// the restart hook called once).
#include "client/foundation/report/filechooser.h"
#include "client/foundation/session.h"
#include "client/foundation/update/signing.h"
#include "client/foundation/update/soft_dlg.h"
#include "client/foundation/update/update.h"
#include "client/foundation/update/version.h"
#include "common/text.h"
#include "tests/client/foundation/update/updatefiles.h"
#include "tests/support/fakemessenger.h"
#include "tests/support/testdb.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using testsupport::TestCatalog;
using namespace updatetest;

namespace {

// Text of the second message each refused release must end with in refusedRelease, shown after the
// new-version notice and never followed by a restart.
const QString kFailed = QStringLiteral("下载失败，请与管理员联系!");
// Caption expected on the new-version notice in checkAtStart; its version part is the same text
// the dialog shows in Edit5 for this build.
const QString kOwnCaption = QStringLiteral("当前版本:1.0201");

// Builds a repeatable byte pattern in which byte i is seed + 13 * i, wrapping inside char, so
// images made with different seeds differ from their first byte and a test can tell which release
// ended up where.
QByteArray image(int size, char seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 13);
    return b;
}

// A workstation: a directory with a dummy program file and config.ini
// holding the public key.
struct Workstation {
    // Deleted with its contents when the Workstation goes out of scope, which is why
    // refusedRelease gives the directory its write permission back before that happens.
    QTemporaryDir dir;
    QString program;
    // 3000 bytes, which the dialog reports as 3000 / 1024 = 2 KB by integer division, both in
    // Edit7 and in the sizes column an upload writes.
    QByteArray oldImage = image(3000, 'o');

    explicit Workstation(const QByteArray &publicKey)
    {
        // The same path goes to the dialog and to CheckUpdate: an upload reads the image from it,
        // and a good update overwrites it in place.
        program = dir.filePath(QStringLiteral("qnwatch"));
        // Mode 0755 is what checkAtStart, refusedRelease and goodReleaseReplacesProgram expect to
        // find again after every outcome, replaced or not.
        writeFile(program, oldImage, 0755);
        // An empty key writes no config.ini at all; otherwise the key goes in as hex under
        // UpdateKey, with CRLF line ends.
        if (!publicKey.isEmpty())
            writeFile(dir.filePath(QStringLiteral("config.ini")),
                      "[Config]\r\nServer=127.0.0.1\r\nUpdateKey=" + publicKey.toHex() + "\r\n");
    }
    // Path of a file beside the program, such as the leftover _temp.001 and oldsys.TMP that the
    // tests look for.
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// Stores a release as the upload does.
void storeRelease(Database &db, int version, const QByteArray &img, bool mandatory,
                  const QByteArray &secretKey, const QString &man = QStringLiteral("李四"),
                  const QString &dts = QStringLiteral("2024-03-01 08:30:00"))
{
    // Clearing first keeps at most one release in the table, so later single-row queries are exact
    // and a second store replaces the first, as the otherkey case relies on.
    db.exec(QStringLiteral("delete from bx_soft"));
    // Fills every column the client checks, so a test can break exactly one of them. Sizes are
    // whole KB by integer division (5000 bytes gives 4), the digest is MD5 as hex, and the
    // signature is made with the given secret key over the version and the image together.
    db.exec(QStringLiteral("insert into bx_soft (id, about, sizes, man, dts, isdown, soft, digest, signature) "
                           "values (1, cast(? as numeric), ?, ?, ?, ?, ?, ?, ?)"),
            {clientversion::text(version), qint64(img.size() / 1024), man, dts, mandatory ? 1 : 0, img,
             text::md5HexBytes(img), release::sign(version, img, secretKey)});
}

struct LogRow {
    QString mnum, types, doin, texts;
};

// Collects the log in rid order, so index 0 is the first entry a test caused and index 1 the next.
QList<LogRow> logRows(Database &db)
{
    QList<LogRow> out;
    for (const Row &r : db.query(QStringLiteral("select mnum, types, doin, texts from wa_record order by rid")))
        out.append({r.text(QStringLiteral("mnum")), r.text(QStringLiteral("types")),
                    r.text(QStringLiteral("doin")), r.raw(QStringLiteral("texts"))});
    return out;
}

// A field shows its whole text: from the first character to the end the
// cursor travels the text's full width (a cut text is scrolled instead) and
// stays inside the field.
bool showsWhole(QLineEdit *e)
{
    // Reads the cursor's x at the first character and at the end through the input-method cursor
    // rectangle, which moves with any horizontal scrolling of the text.
    e->setCursorPosition(0);
    e->grab(); // the scrolling is settled when the field paints
    const int start = e->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    e->setCursorPosition(int(e->text().size()));
    e->grab();
    const QRect end = e->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // For example, a text 120 px wide passes only if the end cursor sits at least 120 px right of
    // the start and before the right edge. A scrolled field moves the start left out of view, so
    // the measured distance falls short.
    return end.center().x() - start >= e->fontMetrics().horizontalAdvance(e->text())
        && end.center().x() < e->width() - 1;
}

class FixedClock : public LocalClock {
public:
    // Always the same moment, 2024-05-06 07:08:09, which the upload writes to dts and the dialog
    // shows in Edit8, so those texts compare exactly.
    QDateTime now() const override { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); }
};

} // namespace

class TestUpdateDb : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void uploadDialogShows();
    void upload_data();
    void upload();
    void uploadLogDetail();
    void uploadStops_data();
    void uploadStops();
    void uploadAfterHigherStoredMeanwhile();
    void clear_data();
    void clear();

    void checkAtStart_data();
    void checkAtStart();
    void refusedRelease_data();
    void refusedRelease();
    void goodReleaseReplacesProgram();

private:
    // Opens a fresh session for one test; the members below are shared by every test function.
    std::unique_ptr<Session> session(TestCatalog &cat);
    // Made once in initTestCase. Its secret key signs every stored release, and its public key
    // goes into each workstation's config.ini.
    release::KeyPair m_keys;
    QTemporaryDir m_keyDir;
    // Path that the QueuedFileChooser gives back when the upload asks for the signing key.
    QString m_keyFile;
    FixedClock m_clock;
};

void TestUpdateDb::initTestCase()
{
    m_keys = release::generateKeyPair();
    m_keyFile = m_keyDir.filePath(QStringLiteral("release.key"));
    // The upload reads its signing key from this file, so writing it must succeed before any test
    // depends on it.
    QVERIFY(release::writeSecretKeyFile(m_keyFile, m_keys.secretKey));
}

std::unique_ptr<Session> TestUpdateDb::session(TestCatalog &cat)
{
    // Static counter, so each session gets its own connection name and sessions opened by
    // different tests don't collide.
    static int n = 0;
    auto s = std::make_unique<Session>(QStringLiteral("update_session_%1").arg(++n));
    // Null when binding to the catalog fails; every caller checks it with QVERIFY before use.
    if (!testsupport::openBound(s->db(), cat.params()))
        return nullptr;
    // The operator's number and name come back later as the log's mnum, as the uploader in the man
    // column, and in Edit6.
    s->OperatorNum = QStringLiteral("A01");
    s->OperatorName = QStringLiteral("张三");
    // Uploads take their time from the fixed clock instead of the real one.
    s->setLocalClock(&m_clock);
    return s;
}

void TestUpdateDb::uploadDialogShows()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    auto s = session(cat);
    QVERIFY(s);
    Workstation ws(m_keys.publicKey);
    TSoft_Dlg dlg(*s, nullptr, ws.program);
    QueuedFileChooser chooser;
    chooser.answers << m_keyFile;

    // With nothing stored, the stored side shows the zero version and blanks. The local side shows
    // this build's version, the operator, the program's size (3000 bytes, so 2 KB) and the clock's
    // time.
    dlg.FormShow();
    QCOMPARE(dlg.Edit1->text(), QStringLiteral("0.0000"));
    for (QLineEdit *e : {dlg.Edit2, dlg.Edit3, dlg.Edit4, dlg.Edit9})
        QCOMPARE(e->text(), QString());
    QCOMPARE(dlg.Edit5->text(), QStringLiteral("1.0201"));
    QCOMPARE(dlg.Edit6->text(), QStringLiteral("张三"));
    QCOMPARE(dlg.Edit7->text(), QStringLiteral("2 KB"));
    QCOMPARE(dlg.Edit8->text(), QStringLiteral("2024-05-06 07:08:09"));

    // 5000 bytes gives 4 KB in Edit3; calling FormShow again re-reads the table and shows version
    // 11000 as 1.1.
    storeRelease(cat.db(), 11000, image(5000, 'n'), true, m_keys.secretKey);
    dlg.FormShow();
    QCOMPARE(dlg.Edit1->text(), QStringLiteral("1.1"));
    QCOMPARE(dlg.Edit2->text(), QStringLiteral("李四"));
    QCOMPARE(dlg.Edit3->text(), QStringLiteral("4 KB"));
    QCOMPARE(dlg.Edit4->text(), QStringLiteral("2024-03-01 08:30:00"));
    QCOMPARE(dlg.Edit9->text(), QStringLiteral("必须升级"));

    // On the screen both times read whole, from the year's first digit to
    // the last second.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Both date-time fields must read whole at the dialog's real size on screen.
    for (QLineEdit *e : {dlg.Edit4, dlg.Edit8})
        QVERIFY2(showsWhole(e), qPrintable(e->text()));
    dlg.hide();
}

void TestUpdateDb::upload_data()
{
    QTest::addColumn<int>("stored");   // -1: nothing stored
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<bool>("saved");
    QTest::newRow("first release") << -1 << false << true;
    // An equal stored version is overwritten, so the refusal applies only to a strictly higher
    // one.
    QTest::newRow("same version again") << 10201 << true << true;
    QTest::newRow("over a lower version") << 10000 << false << true;
    // 11000 is above this build's 10201, so the upload is refused and the row and log are left as
    // they were.
    QTest::newRow("under a higher version") << 11000 << true << false;
}

void TestUpdateDb::upload()
{
    QFETCH(int, stored);
    QFETCH(bool, mandatory);
    QFETCH(bool, saved);
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    auto s = session(cat);
    QVERIFY(s);
    Workstation ws(m_keys.publicKey);
    const QByteArray before = image(2048, 'b');
    if (stored >= 0)
        storeRelease(cat.db(), stored, before, !mandatory, m_keys.secretKey);
    TSoft_Dlg dlg(*s, nullptr, ws.program);
    QueuedFileChooser chooser;
    chooser.answers << m_keyFile;
    dlg.FormShow();
    dlg.CheckBox2->setChecked(mandatory);
    FakeMessenger fake;
    // No answer is queued on the messenger, and in the saved cases the confirmation lets the
    // upload go on.
    dlg.BitBtn1Click();
    // The key file is asked for only once the upload goes ahead.
    QCOMPARE(chooser.requests.size(), saved ? 1 : 0);
    if (saved)
        QCOMPARE(chooser.requests[0].kind, QueuedFileChooser::Kind::Open);

    // Counting rows in the same query shows both the contents and that exactly one row is left.
    const auto row = cat.db().queryOne(QStringLiteral(
        "select about::text as about, sizes, man, dts, isdown, soft, digest, signature, "
        "(select count(*) from bx_soft) as n from bx_soft"));
    if (!saved) {
        QCOMPARE(fake.shown.size(), 1);
        QCOMPARE(fake.shown[0].caption, QStringLiteral("错误"));
        QCOMPARE(fake.shown[0].icon, Messenger::Icon::Error);
        QCOMPARE(fake.shown[0].text, QStringLiteral("当前软件版本低于与数据库内的版本,不允许升级!"));
        QVERIFY(row);
        QCOMPARE(row->text(QStringLiteral("about")), clientversion::text(stored));
        QCOMPARE(row->value(QStringLiteral("soft")).toByteArray(), before);
        QVERIFY(logRows(cat.db()).isEmpty());
        QCOMPARE(dlg.Edit1->text(), QStringLiteral("1.1"));
        return;
    }
    QCOMPARE(fake.texts(), (QStringList{QStringLiteral("你确定要上传新的客户端软件吗?"),
                                        QStringLiteral("本次升级完成!")}));
    QCOMPARE(fake.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(fake.shown[0].icon, Messenger::Icon::Information);
    QCOMPARE(fake.shown[0].buttons, int(Messenger::Yes | Messenger::No));
    QCOMPARE(fake.shown[1].icon, Messenger::Icon::Information);

    QVERIFY(row);
    QCOMPARE(row->integer(QStringLiteral("n")), 1);
    QCOMPARE(row->text(QStringLiteral("about")), QStringLiteral("1.0201"));
    const QByteArray stored_ = row->value(QStringLiteral("soft")).toByteArray();
    // The uploaded image is the workstation's program file as it is on disk.
    QCOMPARE(stored_, ws.oldImage);
    QCOMPARE(row->integer(QStringLiteral("sizes")), qint64(stored_.size() / 1024));
    QCOMPARE(row->text(QStringLiteral("digest")), text::md5HexBytes(stored_));
    // Checking with version 10201 shows that the signature binds this build's version to the
    // image.
    QVERIFY(release::verify(10201, stored_, row->value(QStringLiteral("signature")).toByteArray(),
                            m_keys.publicKey));
    QCOMPARE(row->text(QStringLiteral("man")), QStringLiteral("张三"));
    QCOMPARE(row->text(QStringLiteral("dts")), QStringLiteral("2024-05-06 07:08:09"));
    QCOMPARE(row->flag(QStringLiteral("isdown")), mandatory);

    const auto log = logRows(cat.db());
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].mnum, QStringLiteral("A01"));
    QCOMPARE(log[0].types, QStringLiteral("软件升级"));
    QCOMPARE(log[0].doin, QStringLiteral("上传软件"));

    // The dialog now shows the stored release as uploaded.
    QCOMPARE(dlg.Edit1->text(), QStringLiteral("1.0201"));
    QCOMPARE(dlg.Edit2->text(), QStringLiteral("张三"));
    QCOMPARE(dlg.Edit3->text(), QStringLiteral("2 KB"));
    QCOMPARE(dlg.Edit4->text(), QStringLiteral("2024-05-06 07:08:09"));
    QCOMPARE(dlg.Edit9->text(), mandatory ? QStringLiteral("必须升级") : QStringLiteral("选择升级"));
}

void TestUpdateDb::uploadLogDetail()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    auto s = session(cat);
    QVERIFY(s);
    Workstation ws(m_keys.publicKey);
    // 6000 bytes gives 5 KB, and 10200 appears as 1.02 in the old half of the log text; unticking
    // the box below makes the new half read as offered.
    storeRelease(cat.db(), 10200, image(6000, 'x'), true, m_keys.secretKey);
    TSoft_Dlg dlg(*s, nullptr, ws.program);
    QueuedFileChooser chooser;
    chooser.answers << m_keyFile;
    dlg.FormShow();
    dlg.CheckBox2->setChecked(false);
    FakeMessenger fake;
    dlg.BitBtn1Click();
    const auto log = logRows(cat.db());
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].texts,
             QStringLiteral("原版本:1.02,上传人:李四,软件大小:5 KB,上传时间:2024-03-01 08:30:00,必须升级\r\n"
                            "新版本:1.0201,上传人:张三,软件大小:2 KB,上传时间:2024-05-06 07:08:09,选择升级"));

    // Clearing logs what the dialog shows.
    dlg.BitBtn3Click();
    const auto log2 = logRows(cat.db());
    QCOMPARE(log2.size(), 2);
    QCOMPARE(log2[1].doin, QStringLiteral("清除上传"));
    // The clear log repeats the dialog's values after the upload, not the release that was stored
    // before it.
    QCOMPARE(log2[1].texts, QStringLiteral("清除数据库上传软件,版本:1.0201,上传人:张三,软件大小:2 KB,"
                                           "上传时间:2024-05-06 07:08:09,选择升级"));
}

void TestUpdateDb::uploadStops_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("texts");
    const QString ask = QStringLiteral("你确定要上传新的客户端软件吗?");
    const QString failed = QStringLiteral("异常错误,升级失败!");
    // Answering No stops before the key file is asked for, so the chooser gets no request; in
    // every other case it is asked exactly once.
    QTest::newRow("answered no") << "no" << QStringList{ask};
    // An empty chooser answer ends quietly after the confirmation, with no failure message.
    QTest::newRow("no key file chosen") << "nokey" << QStringList{ask};
    // config.ini exists but is not a key file, so reading it as one fails and the error message
    // follows.
    QTest::newRow("not a key file") << "badkey" << QStringList{ask, failed};
    QTest::newRow("key file missing") << "missingkey" << QStringList{ask, failed};
    // Without the program file there is no image to upload, so the upload fails after the key is
    // chosen.
    QTest::newRow("program file unreadable") << "noprogram" << QStringList{ask, failed};
}

void TestUpdateDb::uploadStops()
{
    QFETCH(QString, how);
    QFETCH(QStringList, texts);
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    auto s = session(cat);
    QVERIFY(s);
    Workstation ws(m_keys.publicKey);
    const QByteArray before = image(3000, 'q');
    // Every case starts from a stored version 1.0000, whose row and empty log must come through
    // unchanged.
    storeRelease(cat.db(), 10000, before, false, m_keys.secretKey);
    QString keyFile = m_keyFile;
    if (how == u"nokey")
        keyFile.clear();
    else if (how == u"badkey")
        keyFile = ws.file("config.ini");
    else if (how == u"missingkey")
        keyFile = ws.file("missing.key");
    else if (how == u"noprogram")
        QVERIFY(QFile::remove(ws.program));
    TSoft_Dlg dlg(*s, nullptr, ws.program);
    QueuedFileChooser chooser;
    chooser.answers << keyFile;
    dlg.FormShow();
    FakeMessenger fake;
    if (how == u"no")
        fake.answers << Messenger::No;
    dlg.BitBtn1Click();
    QCOMPARE(chooser.requests.size(), how == u"no" ? 0 : 1);
    QCOMPARE(fake.texts(), texts);
    if (texts.size() > 1) {
        QCOMPARE(fake.shown[1].caption, QStringLiteral("提示"));
        QCOMPARE(fake.shown[1].icon, Messenger::Icon::Error);
    }
    const auto row = cat.db().queryOne(QStringLiteral("select about::text as about, soft from bx_soft"));
    QVERIFY(row);
    QCOMPARE(row->text(QStringLiteral("about")), QStringLiteral("1.0000"));
    QCOMPARE(row->value(QStringLiteral("soft")).toByteArray(), before);
    QVERIFY(logRows(cat.db()).isEmpty());
    // Edit1 still shows the stored 10000 as 1.
    QCOMPARE(dlg.Edit1->text(), QStringLiteral("1"));
}

void TestUpdateDb::uploadAfterHigherStoredMeanwhile()
{
    // Another administrator stores a higher version after this dialog was
    // shown: the upload must not overwrite it.
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    auto s = session(cat);
    QVERIFY(s);
    Workstation ws(m_keys.publicKey);
    TSoft_Dlg dlg(*s, nullptr, ws.program);
    QueuedFileChooser chooser;
    chooser.answers << m_keyFile;
    // The dialog reads the table here, before the higher version appears.
    dlg.FormShow();
    const QByteArray newer = image(4096, 'h');
    // 15000 is above this build, and the click is refused, so the click checks the table again
    // rather than relying on what FormShow read.
    storeRelease(cat.db(), 15000, newer, false, m_keys.secretKey);
    FakeMessenger fake;
    dlg.BitBtn1Click();
    QCOMPARE(fake.lastText(), QStringLiteral("当前软件版本低于与数据库内的版本,不允许升级!"));
    const auto row = cat.db().queryOne(QStringLiteral("select about::text as about, soft from bx_soft"));
    QCOMPARE(row->text(QStringLiteral("about")), QStringLiteral("1.5000"));
    QCOMPARE(row->value(QStringLiteral("soft")).toByteArray(), newer);
    QVERIFY(logRows(cat.db()).isEmpty());
}

void TestUpdateDb::clear_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("detail");
    QTest::newRow("stored release") << true << true
        << QStringLiteral("清除数据库上传软件,版本:1.1,上传人:李四,软件大小:4 KB,上传时间:2024-03-01 08:30:00,选择升级");
    QTest::newRow("nothing stored") << false << true
        << QStringLiteral("清除数据库上传软件,版本:0.0000,上传人:,软件大小:,上传时间:,");
    // Answering No deletes nothing and logs nothing, so no detail is expected.
    QTest::newRow("answered no") << true << false << QString();
}

void TestUpdateDb::clear()
{
    QFETCH(bool, stored);
    QFETCH(bool, yes);
    QFETCH(QString, detail);
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    auto s = session(cat);
    QVERIFY(s);
    Workstation ws(m_keys.publicKey);
    if (stored)
        storeRelease(cat.db(), 11000, image(5000, 'c'), false, m_keys.secretKey);
    TSoft_Dlg dlg(*s, nullptr, ws.program);
    QueuedFileChooser chooser;
    chooser.answers << m_keyFile;
    dlg.FormShow();
    FakeMessenger fake;
    if (!yes)
        fake.answers << Messenger::No;
    dlg.BitBtn3Click();
    QCOMPARE(fake.texts(), QStringList{QStringLiteral("你确定要清除数据库内保存的客户端软件吗?")});
    QCOMPARE(fake.shown[0].icon, Messenger::Icon::Information);
    const qint64 left = cat.db().queryOne(QStringLiteral("select count(*) as n from bx_soft"))->integer(QStringLiteral("n"));
    const auto log = logRows(cat.db());
    if (!yes) {
        QCOMPARE(left, 1);
        QVERIFY(log.isEmpty());
        QCOMPARE(dlg.Edit1->text(), QStringLiteral("1.1"));
        return;
    }
    QCOMPARE(left, 0);
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].types, QStringLiteral("软件升级"));
    QCOMPARE(log[0].doin, QStringLiteral("清除上传"));
    QCOMPARE(log[0].texts, detail);
    // After clearing, the dialog shows the empty stored state again.
    QCOMPARE(dlg.Edit1->text(), QStringLiteral("0.0000"));
    QCOMPARE(dlg.Edit9->text(), QString());
}

void TestUpdateDb::checkAtStart_data()
{
    QTest::addColumn<int>("stored");   // -1: nothing stored
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<UpdateResult>("result");
    // With no row the check reports NoRelease and shows nothing, whatever the flag says.
    QTest::newRow("nothing stored") << -1 << true << true << UpdateResult::NoRelease;
    QTest::newRow("equal, mandatory") << 10201 << true << true << UpdateResult::UpToDate;
    QTest::newRow("equal, offered") << 10201 << false << true << UpdateResult::UpToDate;
    QTest::newRow("lower, mandatory") << 10200 << true << true << UpdateResult::UpToDate;
    // Equal and lower versions, mandatory or not, show no message and report UpToDate.
    QTest::newRow("lower, offered") << 9999 << false << true << UpdateResult::UpToDate;
    QTest::newRow("higher, mandatory") << 11000 << true << true << UpdateResult::Replaced;
    QTest::newRow("higher, offered, accepted") << 10202 << false << true << UpdateResult::Replaced;
    // Declining an offered release leaves the program as it was and calls no restart.
    QTest::newRow("higher, offered, declined") << 11000 << false << false << UpdateResult::Declined;
}

void TestUpdateDb::checkAtStart()
{
    QFETCH(int, stored);
    QFETCH(bool, mandatory);
    QFETCH(bool, answerYes);
    QFETCH(UpdateResult, result);
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    auto s = session(cat);
    QVERIFY(s);
    Workstation ws(m_keys.publicKey);
    const QByteArray newImage = image(7000, 'n');
    if (stored >= 0)
        storeRelease(cat.db(), stored, newImage, mandatory, m_keys.secretKey);
    FakeMessenger fake;
    if (!answerYes)
        fake.answers << Messenger::No;
    int restarts = 0;
    // Counts calls to the restart hook; a replacement must call it exactly once.
    const UpdateResult got = CheckUpdate(*s, ws.program, fake, [&](const QString &) { ++restarts; });
    QCOMPARE(got, result);

    // Only a stored version above the build's own prompts the user; equal and lower ones show no
    // message at all.
    const bool newer = stored > clientversion::kClientVersion;
    if (!newer) {
        QVERIFY(fake.shown.isEmpty());
    } else {
        QVERIFY(!fake.shown.isEmpty());
        const auto &m = fake.shown[0];
        QCOMPARE(m.caption, kOwnCaption);
        const QString found = QStringLiteral("发现新的软件版本:") + clientversion::text(stored);
        // A mandatory release only informs the user, with Ok alone and the error icon; an offered
        // one asks Yes or No.
        if (mandatory) {
            QCOMPARE(m.text, found + QStringLiteral(",必须升级才能使用!"));
            QCOMPARE(m.icon, Messenger::Icon::Error);
            QCOMPARE(m.buttons, int(Messenger::Ok));
        } else {
            QCOMPARE(m.text, found + QStringLiteral(",你要升级吗?"));
            QCOMPARE(m.icon, Messenger::Icon::Information);
            QCOMPARE(m.buttons, int(Messenger::Yes | Messenger::No));
        }
        // Exactly one message on each prompting path, including a decline.
        QCOMPARE(fake.shown.size(), 1);
    }
    const bool replaced = result == UpdateResult::Replaced;
    QCOMPARE(restarts, replaced ? 1 : 0);
    // A replacement also sets ForceClose on the session, and no other outcome does.
    QCOMPARE(s->ForceClose, replaced);
    QCOMPARE(readAll(ws.program), replaced ? newImage : ws.oldImage);
    QCOMPARE(modeOf(ws.program), mode_t(0755));
    // No download file is left behind after any outcome.
    QVERIFY(!QFile::exists(ws.file("_temp.001")));
}

void TestUpdateDb::refusedRelease_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("mandatory");
    QTest::newRow("image changed") << "image" << true;
    QTest::newRow("image and digest changed") << "imagedigest" << true;
    QTest::newRow("image changed, offered") << "imagedigest" << false;
    QTest::newRow("digest disagrees") << "digest" << true;
    QTest::newRow("size disagrees") << "size" << true;
    QTest::newRow("empty image") << "empty" << true;
    QTest::newRow("signed by another key") << "otherkey" << true;
    QTest::newRow("version raised after signing") << "version" << true;
    QTest::newRow("signature damaged") << "signature" << false;
    QTest::newRow("no public key set") << "nopublickey" << true;
    QTest::newRow("no config.ini") << "noconfig" << true;
    QTest::newRow("program directory not writable") << "readonly" << true;
}

void TestUpdateDb::refusedRelease()
{
    QFETCH(QString, fault);
    QFETCH(bool, mandatory);
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    auto s = session(cat);
    QVERIFY(s);
    Workstation ws(m_keys.publicKey);
    Database &db = cat.owner(); // breaks what the workstation's login cannot
    QByteArray good = image(9000, 'g');
    storeRelease(db, 11000, good, mandatory, m_keys.secretKey);
    QByteArray bad = good;
    // Flips bits at offset 100, so bad is as long as good and only its content differs; size
    // checks alone can't catch it.
    bad[100] = char(bad[100] ^ 0x5a);
    if (fault == u"image") {
        db.exec(QStringLiteral("update bx_soft set soft = ?"), {bad});
    } else if (fault == u"imagedigest") {
        // The digest is recomputed for the bad image, so only the signature can reveal the change.
        db.exec(QStringLiteral("update bx_soft set soft = ?, digest = ?"), {bad, text::md5HexBytes(bad)});
    } else if (fault == u"digest") {
        // The image is intact, but its digest belongs to another image.
        db.exec(QStringLiteral("update bx_soft set digest = ?"), {text::md5HexBytes(bad)});
    } else if (fault == u"size") {
        // The catalog refuses such a row itself; the client checks anyway.
        db.exec(QStringLiteral("alter table bx_soft drop constraint bx_soft_check"));
        // sizes is now one KB off from the image's length.
        db.exec(QStringLiteral("update bx_soft set sizes = sizes + 1"));
    } else if (fault == u"empty") {
        // An empty image with a matching size, digest and valid signature; the client must refuse
        // it all the same.
        db.exec(QStringLiteral("update bx_soft set soft = ?, sizes = 0, digest = ?, signature = ?"),
                {QByteArray(""), text::md5HexBytes(""), release::sign(11000, "", m_keys.secretKey)});
    } else if (fault == u"otherkey") {
        // storeRelease replaces the row with one signed by a fresh key pair that the workstation's
        // public key doesn't match.
        storeRelease(db, 11000, good, mandatory, release::generateKeyPair().secretKey);
    } else if (fault == u"version") {
        // The version is raised to 1.2 after signing at 11000, so the signature no longer matches
        // the version.
        db.exec(QStringLiteral("update bx_soft set about = 1.2"));
    } else if (fault == u"signature") {
        QByteArray sig = release::sign(11000, good, m_keys.secretKey);
        // Changes one bit of the first signature byte.
        sig[0] = char(sig[0] ^ 1);
        db.exec(QStringLiteral("update bx_soft set signature = ?"), {sig});
    } else if (fault == u"nopublickey") {
        // config.ini stays but has no UpdateKey line.
        QVERIFY(writeFile(ws.file("config.ini"), "[Config]\r\nServer=127.0.0.1\r\n"));
    } else if (fault == u"noconfig") {
        QVERIFY(QFile::remove(ws.file("config.ini")));
    } else if (fault == u"readonly") {
        // The program directory becomes read-only, so nothing can be written beside the old
        // program.
        QVERIFY(::chmod(QFile::encodeName(ws.dir.path()).constData(), 0555) == 0);
    }

    FakeMessenger fake;
    int restarts = 0;
    UpdateResult got;
    {
        // Emplaced only for the readonly case, and destroyed when the block ends, right after the
        // check.
        std::optional<Unprivileged> user;
        if (fault == u"readonly") {
            user.emplace();
            QVERIFY(user->ok());
        }
        got = CheckUpdate(*s, ws.program, fake, [&](const QString &) { ++restarts; });
    }
    ::chmod(QFile::encodeName(ws.dir.path()).constData(), 0700);

    // Checked only after the permission is restored, so a failing comparison still leaves the
    // directory removable.
    QCOMPARE(got, UpdateResult::Failed);
    // Two messages, the new-version notice and then the failure, for mandatory and offered
    // releases alike.
    QCOMPARE(fake.shown.size(), 2);
    QCOMPARE(fake.shown[1].caption, QStringLiteral("提示"));
    QCOMPARE(fake.shown[1].icon, Messenger::Icon::Information);
    QCOMPARE(fake.shown[1].text, kFailed);
    QCOMPARE(restarts, 0);
    QVERIFY(!s->ForceClose);
    QCOMPARE(readAll(ws.program), ws.oldImage);
    QCOMPARE(modeOf(ws.program), mode_t(0755));
    QVERIFY(!QFile::exists(ws.file("_temp.001")));
    // Neither the download nor a saved copy of the old program remains after a refusal.
    QVERIFY(!QFile::exists(ws.file("oldsys.TMP")));
}

void TestUpdateDb::goodReleaseReplacesProgram()
{
    QNW_REQUIRE_CLUSTER();
    TestCatalog cat;
    auto s = session(cat);
    QVERIFY(s);
    Workstation ws(m_keys.publicKey);
    // A new image that is a program: it records that it was started.
    const QByteArray newImage = "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n";
    // 10300 is above this build's 10201 and marked mandatory, so no answer is needed before
    // replacing.
    storeRelease(cat.db(), 10300, newImage, true, m_keys.secretKey);
    FakeMessenger fake;
    QStringList restarted;
    // The hook gets the program's own path and runs it there; the script then writes started into
    // the same directory.
    const UpdateResult got = CheckUpdate(*s, ws.program, fake, [&](const QString &path) {
        restarted << path;
        // What the production hook does last: start the program now in place.
        QProcess::execute(path, {});
    });
    QCOMPARE(got, UpdateResult::Replaced);
    QCOMPARE(restarted, QStringList{ws.program});
    QVERIFY(s->ForceClose);
    QCOMPARE(fake.shown.size(), 1);
    QCOMPARE(readAll(ws.program), newImage);
    QCOMPARE(modeOf(ws.program), mode_t(0755));
    // The old program is kept as oldsys.TMP beside the new one.
    QCOMPARE(readAll(ws.file("oldsys.TMP")), ws.oldImage);
    QVERIFY(!QFile::exists(ws.file("_temp.001")));
    // Shows that the file at the old path is now the new image and actually runs.
    QCOMPARE(readAll(ws.file("started")), QByteArray("started\n"));
}

QTEST_MAIN(TestUpdateDb)
#include "test_update_db.moc"
