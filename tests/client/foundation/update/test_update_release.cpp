// Self-update without the database: version numbers, release signatures and
// key files, the key-pair command, and putting an image in place of the
// program file.
#include "client/foundation/update/replace.h"
#include "client/foundation/update/signing.h"
#include "client/foundation/update/update.h"
#include "client/foundation/update/version.h"
#include "tests/client/foundation/update/updatefiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace updatetest;

// Qt runs each private slot as a test; a slot with a _data twin runs once per row the twin adds,
// and QFETCH reads that row's columns by the names given to addColumn.
class TestUpdateRelease : public QObject {
    Q_OBJECT
private slots:
    void versionParse_data();
    void versionParse();
    void versionRefused_data();
    void versionRefused();
    void versionOrder();

    void signatureChecks_data();
    void signatureChecks();
    void keyFiles();
    void workstationKey_data();
    void workstationKey();
    void keygenCommand();

    void replaceProgram();
    void replaceKeepsProgramOnFailure_data();
    void replaceKeepsProgramOnFailure();
    void unwritableDirectory();
    void restartHookOrder();
    void execStartsProgram();
};

// Rows show a version stored as an int with four decimal places: whole part times 10000 plus the
// decimals padded on the right to four digits. For example, "10.0001" gives 10*10000+1 = 100001,
// and "1.1" gives 10000+1000 = 11000. text always prints four decimals, while shortText drops
// trailing zeros and then the point, so "2.0000" becomes "2".
void TestUpdateRelease::versionParse_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("shortest");
    QTest::newRow("own") << "1.0201" << 10201 << "1.0201" << "1.0201";
    QTest::newRow("one decimal") << "1.1" << 11000 << "1.1000" << "1.1";
    QTest::newRow("stored four decimals") << "1.1000" << 11000 << "1.1000" << "1.1";
    QTest::newRow("whole") << "2" << 20000 << "2.0000" << "2";
    QTest::newRow("none stored") << "0.0000" << 0 << "0.0000" << "0";
    QTest::newRow("blanks") << " 1.5 " << 15000 << "1.5000" << "1.5";
    QTest::newRow("large") << "99999.9999" << 999999999 << "99999.9999" << "99999.9999";
    QTest::newRow("inner zeros") << "10.0001" << 100001 << "10.0001" << "10.0001";
}

// The last comparison requires the short form to parse back to the same value, so shortText never
// loses precision.
void TestUpdateRelease::versionParse()
{
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, shown);
    QFETCH(QString, shortest);
    const auto v = clientversion::parse(typed);
    QVERIFY(v);
    QCOMPARE(*v, value);
    QCOMPARE(clientversion::text(value), shown);
    QCOMPARE(clientversion::shortText(value), shortest);
    QCOMPARE(clientversion::parse(shortest), v);
}

// Each row is refused on its own ground. "99999.9999" passes but "100000" fails, so the whole part
// tops out at five digits. Paired with four decimals, the largest value is 999999999, which still
// fits in an int.
void TestUpdateRelease::versionRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << "";
    QTest::newRow("fifth decimal") << "1.02011";
    QTest::newRow("negative") << "-1.0";
    QTest::newRow("exponent") << "1e3";
    QTest::newRow("comma") << "1,5";
    QTest::newRow("letters") << "v1.2";
    QTest::newRow("two points") << "1.2.3";
    QTest::newRow("no whole part") << ".5";
    QTest::newRow("too large") << "100000";
}

void TestUpdateRelease::versionRefused()
{
    QFETCH(QString, typed);
    QVERIFY(!clientversion::parse(typed));
}

// kClientVersion must lie strictly above 1.02 (10200) and strictly below 1.0202 (10202), which
// leaves only 10201.
void TestUpdateRelease::versionOrder()
{
    // Read back from its own text, the running version is equal, never newer.
    QCOMPARE(clientversion::parse(QLatin1String(clientversion::kClientVersionText)),
             std::optional<int>(clientversion::kClientVersion));
    QCOMPARE(clientversion::text(clientversion::kClientVersion),
             QLatin1String(clientversion::kClientVersionText));
    // "1.1" is 11000 and outranks 1.0201 despite having fewer digits, because decimals pad to the
    // right.
    QVERIFY(*clientversion::parse(QStringLiteral("1.1")) > clientversion::kClientVersion);
    QVERIFY(*clientversion::parse(QStringLiteral("1.0202")) > clientversion::kClientVersion);
    QVERIFY(*clientversion::parse(QStringLiteral("1.02")) < clientversion::kClientVersion);
}

// Each row names one alteration to the signed material, and only the unaltered case passes. The
// signature must therefore cover the version number and every image byte, including the length,
// and must be bound to the key pair.
void TestUpdateRelease::signatureChecks_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("as signed") << "none" << true;
    QTest::newRow("image byte changed") << "image" << false;
    QTest::newRow("image extended") << "append" << false;
    QTest::newRow("other version") << "version" << false;
    QTest::newRow("other key") << "key" << false;
    QTest::newRow("signature changed") << "signature" << false;
    QTest::newRow("signature short") << "short" << false;
    QTest::newRow("no signature") << "empty" << false;
    QTest::newRow("no public key") << "nokey" << false;
}

void TestUpdateRelease::signatureChecks()
{
    QFETCH(QString, change);
    QFETCH(bool, accepted);
    const release::KeyPair keys = release::generateKeyPair();
    QCOMPARE(keys.publicKey.size(), release::kPublicKeyBytes);
    QCOMPARE(keys.secretKey.size(), release::kSecretKeyBytes);
    // i*7 is truncated to char, so byte values vary across the whole image instead of repeating a
    // single byte.
    QByteArray image(5000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    int version = 11000;
    QByteArray sig = release::sign(version, image, keys.secretKey);
    QCOMPARE(sig.size(), release::kSignatureBytes);
    QByteArray pub = keys.publicKey;

    // "image" flips the lowest bit of the middle byte (2500 of 5000), and "signature" flips bit
    // 0x40 of byte 10. Each alteration is a minimal change on purpose, so a check that passes it
    // would be coarse.
    if (change == u"image")
        image[2500] = char(image[2500] ^ 1);
    else if (change == u"append")
        image += 'x';
    else if (change == u"version")
        version = 11001;
    else if (change == u"key")
        pub = release::generateKeyPair().publicKey;
    else if (change == u"signature")
        sig[10] = char(sig[10] ^ 0x40);
    else if (change == u"short")
        sig.chop(1);
    else if (change == u"empty")
        sig.clear();
    else if (change == u"nokey")
        pub.clear();
    // verify is called with the possibly altered values, against a signature made from the
    // originals.
    QCOMPARE(release::verify(version, image, sig, pub), accepted);
}

void TestUpdateRelease::keyFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const release::KeyPair keys = release::generateKeyPair();
    const QString path = dir.filePath(QStringLiteral("release.key"));
    QString error;
    QVERIFY2(release::writeSecretKeyFile(path, keys.secretKey, &error), qPrintable(error));
    // Mode 0600 leaves the secret key readable and writable only by its owner.
    QCOMPARE(modeOf(path), mode_t(0600));
    const auto back = release::readSecretKeyFile(path, &error);
    QVERIFY(back);
    QCOMPARE(*back, keys.secretKey);

    // An existing key file is never replaced.
    const QByteArray before = readAll(path);
    // The write fails and the file's bytes stay identical, so writeSecretKeyFile refuses any path
    // that already exists.
    QVERIFY(!release::writeSecretKeyFile(path, release::generateKeyPair().secretKey, &error));
    QCOMPARE(readAll(path), before);

    // Files that are not secret keys.
    const QString other = dir.filePath(QStringLiteral("other"));
    // The rejected contents are an empty file, a public key in hex, non-hex text ('g' is not a hex
    // digit), and a valid secret key in hex with one extra byte appended. The last case shows the
    // length must match exactly.
    for (const QByteArray &content : {QByteArray(), keys.publicKey.toHex(), QByteArray(128, 'g'),
                                      keys.secretKey.toHex() + "00"}) {
        QVERIFY(writeFile(other, content));
        QVERIFY2(!release::readSecretKeyFile(other), content.constData());
    }
    QVERIFY(!release::readSecretKeyFile(dir.filePath(QStringLiteral("missing"))));
}

// config.ini sits beside the program. Rows show that section and key names match regardless of
// case, that spaces around '=' and CRLF line ends are accepted, and that the value must be exactly
// 64 hex digits (32 bytes): 62 digits are refused. A key outside the [Config] section is ignored.
void TestUpdateRelease::workstationKey_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("found");
    const QByteArray hex(64, 'a');
    QTest::newRow("set") << QByteArray("[Config]\r\nServer=127.0.0.1\r\nUpdateKey=" + hex + "\r\n") << true;
    QTest::newRow("key case") << QByteArray("[config]\nupdatekey = " + hex + "\n") << true;
    QTest::newRow("absent") << QByteArray("[Config]\nServer=127.0.0.1\n") << false;
    QTest::newRow("other section") << QByteArray("[Other]\nUpdateKey=" + hex + "\n") << false;
    QTest::newRow("short") << QByteArray("[Config]\nUpdateKey=" + hex.left(62) + "\n") << false;
    QTest::newRow("not hex") << QByteArray("[Config]\nUpdateKey=" + QByteArray(64, 'z') + "\n") << false;
    QTest::newRow("no file") << QByteArray() << false;
}

void TestUpdateRelease::workstationKey()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, found);
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("qnwatch"));
    QVERIFY(writeFile(program, "old", 0755));
    // The "no file" row leaves config.ini absent, so the lookup has to fail without it.
    if (!ini.isEmpty())
        QVERIFY(writeFile(dir.filePath(QStringLiteral("config.ini")), ini));
    const auto key = release::workstationPublicKey(program);
    QCOMPARE(bool(key), found);
    if (found)
        QCOMPARE(*key, QByteArray(32, char(0xaa)));
}

// QNW_KEYGEN is a build-supplied path to the key-pair tool. Given a path, it writes the secret key
// there with mode 0600, writes the public key in hex at the same path plus ".pub", and prints the
// UpdateKey= line a workstation's config.ini needs.
void TestUpdateRelease::keygenCommand()
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("release.key"));
    QProcess p;
    p.start(QStringLiteral(QNW_KEYGEN), {secret});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(modeOf(secret), mode_t(0600));
    const auto sk = release::readSecretKeyFile(secret);
    QVERIFY(sk);
    const auto pk = release::publicKeyFromHex(QString::fromLatin1(readAll(secret + QStringLiteral(".pub"))));
    QVERIFY(pk);
    // The pair belongs together, and the printed line is the setting.
    QVERIFY(release::verify(10201, "x", release::sign(10201, "x", *sk), *pk));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral("UpdateKey=") + QString::fromLatin1(pk->toHex())), qPrintable(out));

    // A second run does not replace the key; no argument is a usage error.
    const QByteArray before = readAll(secret);
    p.start(QStringLiteral(QNW_KEYGEN), {secret});
    QVERIFY(p.waitForFinished(10000));
    // The second run must fail and leave the existing key byte for byte, matching
    // writeSecretKeyFile's refusal to overwrite.
    QVERIFY(p.exitCode() != 0);
    QCOMPARE(readAll(secret), before);
    p.start(QStringLiteral(QNW_KEYGEN), {});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 2);
}

// Replacement takes two calls in order. writeTempImage puts the new image at _temp.001 beside the
// program with mode 0755 and leaves the program alone. ReplaceExe then moves the program to
// oldsys.TMP and the image onto the program path. The result is 0755 even though the program was
// 0700.
void TestUpdateRelease::replaceProgram()
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("qnwatch"));
    QVERIFY(writeFile(program, "old image", 0700));
    // A leftover of an earlier update is replaced.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("oldsys.TMP")), "older image"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("_temp.001")), "half written"));

    QVERIFY(selfupdate::programDirWritable(program));
    QString error;
    QVERIFY2(selfupdate::writeTempImage(program, "new image", &error), qPrintable(error));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("_temp.001"))), QByteArray("new image"));
    QCOMPARE(modeOf(dir.filePath(QStringLiteral("_temp.001"))), mode_t(0755));
    QCOMPARE(readAll(program), QByteArray("old image"));

    QVERIFY2(selfupdate::ReplaceExe(program, &error), qPrintable(error));
    QCOMPARE(readAll(program), QByteArray("new image"));
    QCOMPARE(modeOf(program), mode_t(0755));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("oldsys.TMP"))), QByteArray("old image"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("_temp.001"))));
}

void TestUpdateRelease::replaceKeepsProgramOnFailure_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("no image written") << "noimage";
    QTest::newRow("oldsys.TMP cannot go") << "olddir";
    QTest::newRow("_temp.001 cannot be written") << "tempdir";
}

// Every obstacle must leave the program's bytes and mode exactly as they were.
void TestUpdateRelease::replaceKeepsProgramOnFailure()
{
    QFETCH(QString, obstacle);
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("qnwatch"));
    QVERIFY(writeFile(program, "old image", 0755));
    bool ok = true;
    if (obstacle == u"noimage") {
        // ReplaceExe with no _temp.001 present has to fail instead of moving the program aside.
        ok = selfupdate::ReplaceExe(program);
    } else if (obstacle == u"olddir") {
        // A directory holding a file where oldsys.TMP would go.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("oldsys.TMP/x")));
        ok = selfupdate::writeTempImage(program, "new image") && selfupdate::ReplaceExe(program);
        // After ReplaceExe fails, no _temp.001 is left behind.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("_temp.001"))));
    } else {
        // A non-empty directory named _temp.001 blocks writing the image there.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("_temp.001/x")));
        ok = selfupdate::writeTempImage(program, "new image");
    }
    QVERIFY(!ok);
    QCOMPARE(readAll(program), QByteArray("old image"));
    QCOMPARE(modeOf(program), mode_t(0755));
}

void TestUpdateRelease::unwritableDirectory()
{
    QTemporaryDir dir;
    const QString sub = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(sub));
    const QString program = sub + QStringLiteral("/qnwatch");
    QVERIFY(writeFile(program, "old image", 0755));
    // The parent is opened to 0755 so another account can reach bin.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(sub).constData(), 0555) == 0);
    {
        // Permission bits do not restrict the superuser, so the 0555 check runs while Unprivileged
        // is in scope and must report the directory as not writable.
        Unprivileged user;
        QVERIFY(user.ok());
        QVERIFY(!selfupdate::programDirWritable(program));
    }
    // Restoring 0755 also lets QTemporaryDir delete qnwatch when it cleans up.
    QVERIFY(::chmod(QFile::encodeName(sub).constData(), 0755) == 0);
    QVERIFY(selfupdate::programDirWritable(program));
    // A program path that does not exist counts as not writable.
    QVERIFY(!selfupdate::programDirWritable(sub + QStringLiteral("/missing")));
}

// makeRestartHook combines three callbacks. Calling the hook runs close, then unlock, then exec
// with the given path. Here exec returns false, as a failed start would, and only the order of the
// steps is checked.
void TestUpdateRelease::restartHookOrder()
{
    QStringList steps;
    RestartHook hook = makeRestartHook([&] { steps << QStringLiteral("close"); },
                                       [&] { steps << QStringLiteral("unlock"); },
                                       [&](const QString &path) {
                                           steps << QStringLiteral("exec ") + path;
                                           return false;
                                       });
    hook(QStringLiteral("/opt/qnw/qnwatch"));
    QCOMPARE(steps, (QStringList{QStringLiteral("close"), QStringLiteral("unlock"),
                                 QStringLiteral("exec /opt/qnw/qnwatch")}));
}

// The check has to run in a forked child, because a successful execProgram replaces the calling
// process.
void TestUpdateRelease::execStartsProgram()
{
    // A dummy program that records its arguments; the child process becomes it.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("qnwatch"));
    const QString out = dir.filePath(QStringLiteral("started"));
    QVERIFY(writeFile(program, "#!/bin/sh\necho \"$0 $*\" > '" + QFile::encodeName(out) + "'\n", 0755));
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // The script writes $0 and its arguments to "started". A zero exit status and a matching
        // line show that the child became the script.
        execProgram(program, {QStringLiteral("-a"), QStringLiteral("两")});
        ::_exit(127);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // $0 comes back as the program path, and the non-ASCII argument must arrive as bytes that read
    // back as UTF-8.
    QCOMPARE(QString::fromUtf8(readAll(out)).trimmed(), program + QStringLiteral(" -a 两"));

    // In the parent, a missing file makes execProgram return false instead of replacing the test
    // process.
    QVERIFY(!execProgram(dir.filePath(QStringLiteral("missing")), {}));
}

// QTEST_GUILESS_MAIN supplies main without a GUI application. The moc include is required because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestUpdateRelease)
#include "test_update_release.moc"
