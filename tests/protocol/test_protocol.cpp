// Login datagrams: record layout, text cutting, and what a receiver drops.
#include "common/text.h"
#include "protocol/protocol.h"

#include <QTest>

using namespace proto;

// Registers these types with Qt's metatype system so that QTest data columns (addColumn and
// QFETCH) can carry them; without this, addColumn<proto::Side> and the others would not compile.
Q_DECLARE_METATYPE(proto::DecodeStatus)
Q_DECLARE_METATYPE(proto::Side)
Q_DECLARE_METATYPE(proto::Record)

namespace QTest {
// Lets QCOMPARE print a DecodeStatus by name when a comparison fails. QTest frees the returned
// string with delete[], which is why each branch returns a qstrdup copy. The "?" fallback covers a
// value that matches none of the enumerators.
template<> char *toString(const proto::DecodeStatus &s)
{
    switch (s) {
    case DecodeStatus::Ok: return qstrdup("Ok");
    case DecodeStatus::Empty: return qstrdup("Empty");
    case DecodeStatus::UnknownKind: return qstrdup("UnknownKind");
    case DecodeStatus::TooShort: return qstrdup("TooShort");
    case DecodeStatus::NoNulInField: return qstrdup("NoNulInField");
    }
    return qstrdup("?");
}
} // namespace QTest

namespace {

const QString Lanxi = QString::fromUtf8("岚溪"); // GBK e1 b0 cf aa

// Takes the datagram by value, so the caller's record stays untouched. When the replacement is the
// same length as the bytes it covers, the size is unchanged: 21 bytes written at offset 5 of a
// 67-byte login still give 67 bytes.
QByteArray withBytes(QByteArray d, int offset, const QByteArray &bytes)
{
    d.replace(offset, bytes.size(), bytes);
    return d;
}

// These builders set only the text and status fields. UserNameBytes keeps its default, which is
// why roundTrip passes its expected records through withNameBytes.
TLoginRequest request(const QString &name, const QString &password)
{
    TLoginRequest r;
    r.UserName = name;
    r.Password = password;
    return r;
}

TLoginReply reply(qint32 status, const QString &conn)
{
    TLoginReply r;
    r.Status = status;
    r.ConnectionString = conn;
    return r;
}

TUserNotice notice(quint8 kind, const QString &name)
{
    TUserNotice r;
    r.MsgType = kind;
    r.UserName = name;
    return r;
}

TTerminateNotice terminate(const QString &name)
{
    TTerminateNotice r;
    r.UserName = name;
    return r;
}

// A decoded record carries the received name bytes; an encoder's input does not.
Record withNameBytes(Record r)
{
    // The requires-expression compiles the assignment only for alternatives that have a
    // UserNameBytes member. A reply or a monostate passes through unchanged.
    std::visit([](auto &x) {
        if constexpr (requires { x.UserNameBytes; })
            x.UserNameBytes = text::toGbk(x.UserName);
    }, r);
    return r;
}

} // namespace

// Each _data slot fills a table, and QTest then runs the slot of the same name once for each row.
class TestProtocol : public QObject {
    Q_OBJECT

private slots:
    void encodedRecords_data();
    void encodedRecords();
    void knownLoginRequestLayout();
    void replyStatusLittleEndian_data();
    void replyStatusLittleEndian();
    void replyConnectionOnlyWhenAccepted();
    void fieldText_data();
    void fieldText();
    void textCutInsideRecord_data();
    void textCutInsideRecord();
    void decodeDrops_data();
    void decodeDrops();
    void reservedBytesIgnored_data();
    void reservedBytesIgnored();
    void longerDatagramReadOverRecordOnly_data();
    void longerDatagramReadOverRecordOnly();
    void roundTrip_data();
    void roundTrip();
    void namesCompareAsBytes();
};

// ---- writing ---------------------------------------------------------------

void TestProtocol::encodedRecords_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("kind");

    // Sizes and kinds are written out as literals rather than taken from the module's constants. A
    // change to those constants then fails here: 67 for a login, 510 for a reply, 66 for either
    // notice and 67 for a terminate.
    QTest::newRow("login") << encode(request("ABC", text::md5Hex("x"))) << 67 << 0;
    QTest::newRow("reply") << encode(reply(LOGIN_ACCEPTED, "Provider=x")) << 510 << 1;
    QTest::newRow("logout") << encode(notice(MSG_LOGOUT, "ABC")) << 66 << 2;
    QTest::newRow("keep online") << encode(notice(MSG_KEEP_ONLINE, "ABC")) << 66 << 3;
    QTest::newRow("terminate") << encode(terminate("ABC")) << 67 << 16;
}

void TestProtocol::encodedRecords()
{
    QFETCH(QByteArray, record);
    QFETCH(int, size);
    QFETCH(int, kind);
    QCOMPARE(record.size(), size);
    QCOMPARE(recordSize(quint8(kind)), size);
    QCOMPARE(quint8(record[0]), quint8(kind));
    // The reserved block must be all NUL in every freshly encoded record.
    QCOMPARE(record.mid(RESERVED_OFFSET, RESERVED_WIDTH), QByteArray(4, '\0'));
}

// Pins the exact bytes of one login: the name at offset 5, the digest at offset 26, and NUL
// everywhere else. Both sides are compared as hex so that a failure prints readable bytes.
void TestProtocol::knownLoginRequestLayout()
{
    const QString digest = text::md5Hex(Lanxi);
    // Fixes the digest, so the layout check below rests on a known 32-character string.
    QCOMPARE(digest, QStringLiteral("9633913cd5fb6016ec3a0297e20f2297"));

    QByteArray expected(67, '\0');
    expected.replace(5, 3, "ABC");
    expected.replace(26, 32, "9633913cd5fb6016ec3a0297e20f2297");
    QCOMPARE(encode(request("ABC", digest)).toHex(), expected.toHex());
}

void TestProtocol::replyStatusLittleEndian_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes");
    // Each row gives the four status bytes as they should appear on the wire, low byte first. For
    // example, 0x01020304 is written as 04 03 02 01. INT_MIN is built from 0x80000000u converted
    // to int.
    QTest::newRow("rejected") << int(LOGIN_REJECTED) << QByteArray::fromHex("02000000");
    QTest::newRow("0x01020304") << 0x01020304 << QByteArray::fromHex("04030201");
    QTest::newRow("-1") << -1 << QByteArray::fromHex("ffffffff");
    QTest::newRow("INT_MIN") << int(0x80000000u) << QByteArray::fromHex("00000080");
}

void TestProtocol::replyStatusLittleEndian()
{
    QFETCH(int, status);
    QFETCH(QByteArray, bytes);
    // An empty connection string leaves only the status field as the thing under test.
    const QByteArray rec = encode(reply(status, QString()));
    QCOMPARE(rec.mid(REPLY_STATUS_OFFSET, 4).toHex(), bytes.toHex());

    // Any status reaches the client as sent; judging it is the client's job.
    const DecodeResult d = decode(rec, Side::Client);
    QCOMPARE(d.status, DecodeStatus::Ok);
    QCOMPARE(std::get<TLoginReply>(d.record).Status, status);
}

void TestProtocol::replyConnectionOnlyWhenAccepted()
{
    const QString conn = "Provider=PostgreSQL;Password=secret;Data Source=db";
    const QByteArray accepted = encode(reply(LOGIN_ACCEPTED, conn));
    // The connection string is plain ASCII, so its Latin-1 bytes are exactly what the field should
    // hold for an accepted login.
    QCOMPARE(accepted.mid(REPLY_CONNECTION_OFFSET, conn.size()), conn.toLatin1());

    // 7 is none of the named statuses. Together with the other two, it shows that every
    // non-accepted status leaves the field empty.
    for (qint32 status : {LOGIN_ALREADY_ONLINE, LOGIN_REJECTED, 7}) {
        const QByteArray rec = encode(reply(status, conn));
        // mid() with no length runs to the end of the record. This equals the whole field because
        // 9 + 501 = 510, so the connection field ends the record.
        QCOMPARE(rec.mid(REPLY_CONNECTION_OFFSET), QByteArray(REPLY_CONNECTION_WIDTH, '\0'));
    }
}

// Each row gives the bytes expected from fieldText. At most width - 1 bytes are kept, so with
// width 21 the text keeps at most 20 bytes.
void TestProtocol::fieldText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("expected");

    const QString nineteen(19, 'N');
    QTest::newRow("empty") << QString() << 21 << QByteArray();
    QTest::newRow("width-1 fits") << QString(20, 'N') << 21 << QByteArray(20, 'N');
    QTest::newRow("width cut") << QString(21, 'N') << 21 << QByteArray(20, 'N');
    QTest::newRow("long cut") << QString(600, 'c') << 501 << QByteArray(500, 'c');
    // Ten double-byte characters make exactly 20 bytes, the most a width-21 field holds.
    QTest::newRow("ten chinese fit") << Lanxi.repeated(5) << 21 << text::toGbk(Lanxi.repeated(5));
    // 19 bytes + a double-byte character: the cut would fall between its bytes.
    QTest::newRow("cut mid-character") << nineteen + Lanxi << 21 << QByteArray(19, 'N');
    // "A" plus ten characters is 21 bytes. A cut at 20 would split the tenth character, so "A" and
    // nine characters, 19 bytes, are kept.
    QTest::newRow("cut mid-character, odd start")
        << "A" + Lanxi.repeated(5) << 21 << "A" + text::toGbk(Lanxi.repeated(4) + Lanxi.left(1));
    // A character with no GBK form becomes one '?' byte.
    QTest::newRow("outside GBK is one byte") << QString::fromUtf8("A😀B") << 21 << QByteArray("A?B");
    // The 20 'N's already fill the 20 usable bytes, so the character after them is dropped whole.
    QTest::newRow("cut before outside-GBK")
        << QString(20, 'N') + QString::fromUtf8("😀") << 21 << QByteArray(20, 'N');
}

void TestProtocol::fieldText()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QByteArray, expected);
    // Hex with spaces shows a mismatch byte by byte.
    QCOMPARE(proto::fieldText(text, width).toHex(' '), expected.toHex(' '));
}

// Each text field of each record: the cut text, its NUL inside the field, and
// a receiver reads back the whole characters that were kept.
void TestProtocol::textCutInsideRecord_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("sent");

    const QString longName = "A" + Lanxi.repeated(40);        // 161 bytes
    // The 300 'x's plus 400 bytes of double-byte text give 1100 bytes, far past the 500 usable
    // bytes of the connection field.
    const QString longConn = QString(300, 'x') + Lanxi.repeated(200);

    // The offset and width in each row are those of the field that holds the long text. The
    // password row sends the long name instead of a digest, so that the cut is exercised there
    // too.
    QTest::newRow("login name") << encode(request(longName, QString())) << 5 << 21 << longName;
    QTest::newRow("login password") << encode(request("A", longName)) << 26 << 41 << longName;
    QTest::newRow("connection") << encode(reply(LOGIN_ACCEPTED, longConn)) << 9 << 501 << longConn;
    QTest::newRow("logout name") << encode(notice(MSG_LOGOUT, longName)) << 5 << 61 << longName;
    QTest::newRow("keep-online name") << encode(notice(MSG_KEEP_ONLINE, longName)) << 5 << 61 << longName;
    QTest::newRow("terminate name") << encode(terminate(longName)) << 5 << 62 << longName;
}

void TestProtocol::textCutInsideRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(QString, sent);

    const QByteArray field = record.mid(offset, width);
    const qsizetype len = field.indexOf('\0');
    // An odd-length start followed by double-byte characters can leave one byte unused. For width
    // 21, "A" plus nine characters is 19 = width - 2. For width 62, "A" plus thirty characters is
    // 61 = width - 1. For the connection, 300 + 200 = 500 = width - 1.
    QVERIFY(len >= width - 2 && len <= width - 1); // at most one byte given up
    // Every byte from the first NUL to the end of the field must be NUL.
    QVERIFY(field.mid(len).count('\0') == width - len);

    // What was kept is a prefix of whole characters of what was sent.
    const QString kept = text::fromGbk(field.left(len));
    QVERIFY2(sent.startsWith(kept), qPrintable(kept));
    QCOMPARE(text::toGbk(kept), field.left(len));
    // Keeping one more character would exceed width - 1 bytes, which shows the cut kept as much as
    // fit. For width 21, eleven characters would need 21 bytes.
    QVERIFY(text::toGbk(sent.left(kept.size() + 1)).size() > width - 1);
}

// ---- reading ---------------------------------------------------------------

void TestProtocol::decodeDrops_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<proto::Side>("side");
    QTest::addColumn<proto::DecodeStatus>("status");

    const QByteArray login = encode(request("ABC", text::md5Hex("x")));
    const QByteArray rep = encode(reply(LOGIN_ACCEPTED, "conn"));
    const QByteArray logout = encode(notice(MSG_LOGOUT, "ABC"));
    const QByteArray keep = encode(notice(MSG_KEEP_ONLINE, "ABC"));
    const QByteArray term = encode(terminate("ABC"));

    QTest::newRow("empty to server") << QByteArray() << Side::Server << DecodeStatus::Empty;
    QTest::newRow("empty to client") << QByteArray() << Side::Client << DecodeStatus::Empty;

    // Each truncation is either one byte short of its record size or far shorter.
    QTest::newRow("66-byte login") << login.left(66) << Side::Server << DecodeStatus::TooShort;
    QTest::newRow("1-byte login") << login.left(1) << Side::Server << DecodeStatus::TooShort;
    QTest::newRow("509-byte reply") << rep.left(509) << Side::Client << DecodeStatus::TooShort;
    QTest::newRow("65-byte logout") << logout.left(65) << Side::Server << DecodeStatus::TooShort;
    QTest::newRow("4-byte keep-online") << keep.left(4) << Side::Server << DecodeStatus::TooShort;
    QTest::newRow("66-byte terminate") << term.left(66) << Side::Client << DecodeStatus::TooShort;

    // A kind that is valid on the other side counts as unknown here.
    QTest::newRow("login to client") << login << Side::Client << DecodeStatus::UnknownKind;
    QTest::newRow("logout to client") << logout << Side::Client << DecodeStatus::UnknownKind;
    QTest::newRow("keep-online to client") << keep << Side::Client << DecodeStatus::UnknownKind;
    QTest::newRow("reply to server") << rep << Side::Server << DecodeStatus::UnknownKind;
    QTest::newRow("terminate to server") << term << Side::Server << DecodeStatus::UnknownKind;
    // withBytes on byte 0 changes only the kind. The rest of the datagram stays a valid
    // keep-online or terminate record.
    QTest::newRow("kind 4 to server") << withBytes(keep, 0, "\x04") << Side::Server << DecodeStatus::UnknownKind;
    QTest::newRow("kind 255 to client") << withBytes(term, 0, "\xff") << Side::Client << DecodeStatus::UnknownKind;
    // A lone unknown byte reports UnknownKind, not TooShort, which shows the kind is checked
    // before the length.
    QTest::newRow("short unknown kind") << QByteArray("\x07") << Side::Server << DecodeStatus::UnknownKind;

    QTest::newRow("login name without NUL")
        << withBytes(login, 5, QByteArray(21, 'N')) << Side::Server << DecodeStatus::NoNulInField;
    // These 22 bytes put a NUL at offset 26, just past the name field. The datagram is still
    // rejected, because the NUL must lie inside the field itself.
    QTest::newRow("login name NUL only past its field")
        << withBytes(login, 5, QByteArray(21, 'N') + '\0') << Side::Server << DecodeStatus::NoNulInField;
    QTest::newRow("login password without NUL")
        << withBytes(login, 26, QByteArray(41, 'p')) << Side::Server << DecodeStatus::NoNulInField;
    QTest::newRow("reply connection without NUL")
        << withBytes(rep, 9, QByteArray(501, 'c')) << Side::Client << DecodeStatus::NoNulInField;
    // A NUL appended after byte 510 lies outside the record and does not rescue the connection
    // field.
    QTest::newRow("reply without NUL, NUL past record")
        << withBytes(rep, 9, QByteArray(501, 'c')) + '\0' << Side::Client << DecodeStatus::NoNulInField;
    QTest::newRow("logout name without NUL")
        << withBytes(logout, 5, QByteArray(61, 'N')) << Side::Server << DecodeStatus::NoNulInField;
    QTest::newRow("keep-online name without NUL, NUL past record")
        << withBytes(keep, 5, QByteArray(61, 'N')) + '\0' << Side::Server << DecodeStatus::NoNulInField;
    QTest::newRow("terminate name without NUL")
        << withBytes(term, 5, QByteArray(62, 'N')) << Side::Client << DecodeStatus::NoNulInField;

    // The boundary cases that are still records.
    QTest::newRow("login name NUL in last byte")
        << withBytes(login, 5, QByteArray(20, 'N')) << Side::Server << DecodeStatus::Ok;
    // Forty bytes of 'p' leave the last byte of the 41-byte password field as its NUL.
    QTest::newRow("password NUL in last byte")
        << withBytes(login, 26, QByteArray(40, 'p')) << Side::Server << DecodeStatus::Ok;
    QTest::newRow("66-byte keep-online") << keep << Side::Server << DecodeStatus::Ok;
    QTest::newRow("67-byte terminate") << term << Side::Client << DecodeStatus::Ok;
    // 67 + 1433 = 1500 bytes; any bytes after the record are allowed.
    QTest::newRow("1500-byte login") << login + QByteArray(1433, 'z') << Side::Server << DecodeStatus::Ok;
}

void TestProtocol::decodeDrops()
{
    QFETCH(QByteArray, datagram);
    QFETCH(proto::Side, side);
    QFETCH(proto::DecodeStatus, status);

    const DecodeResult d = decode(datagram, side);
    QCOMPARE(d.status, status);
    // ok() must agree with the status, and a record is present exactly when decoding succeeded.
    QCOMPARE(d.ok(), status == DecodeStatus::Ok);
    QCOMPARE(std::holds_alternative<std::monostate>(d.record), !d.ok());
    // The kind echoes byte 0 for failures as well, whenever there is a byte to read.
    if (!datagram.isEmpty())
        QCOMPARE(d.kind, quint8(datagram[0]));
}

void TestProtocol::reservedBytesIgnored_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<proto::Side>("side");
    QTest::newRow("login") << encode(request("ABC", text::md5Hex("x"))) << Side::Server;
    QTest::newRow("reply") << encode(reply(LOGIN_ACCEPTED, "conn")) << Side::Client;
    QTest::newRow("logout") << encode(notice(MSG_LOGOUT, "ABC")) << Side::Server;
    QTest::newRow("keep online") << encode(notice(MSG_KEEP_ONLINE, "ABC")) << Side::Server;
    QTest::newRow("terminate") << encode(terminate("ABC")) << Side::Client;
}

void TestProtocol::reservedBytesIgnored()
{
    QFETCH(QByteArray, record);
    QFETCH(proto::Side, side);
    const DecodeResult clean = decode(record, side);
    QVERIFY(clean.ok());
    // Three patterns are written into bytes 1 to 4. Each decode must give the same kind and an
    // equal record, so those bytes are never read into the record.
    for (const char *reserved : {"\xff\xff\xff\xff", "\x01\x00\x00\x00", "\x00\x00\x00\x80"}) {
        const DecodeResult dirty = decode(withBytes(record, 1, QByteArray(reserved, 4)), side);
        QCOMPARE(dirty.status, DecodeStatus::Ok);
        QCOMPARE(dirty.kind, clean.kind);
        QVERIFY(dirty.record == clean.record);
    }
}

void TestProtocol::longerDatagramReadOverRecordOnly_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<proto::Side>("side");
    // Names that fill their fields, so the tail starts right after a NUL.
    QTest::newRow("login") << encode(request(QString(20, 'N'), QString(40, 'p'))) << Side::Server;
    QTest::newRow("reply") << encode(reply(LOGIN_ACCEPTED, QString(500, 'c'))) << Side::Client;
    QTest::newRow("keep online") << encode(notice(MSG_KEEP_ONLINE, QString(60, 'N'))) << Side::Server;
    // Every text field is filled to width - 1, so each tail starts right after the last field's
    // NUL. For a terminate, that is 61 bytes in a 62-byte field.
    QTest::newRow("terminate") << encode(terminate(QString(61, 'N'))) << Side::Client;
}

void TestProtocol::longerDatagramReadOverRecordOnly()
{
    QFETCH(QByteArray, record);
    QFETCH(proto::Side, side);
    const DecodeResult exact = decode(record, side);
    QVERIFY(exact.ok());
    // The tails are one byte, enough bytes to reach RECEIVE_BUFFER_SIZE, and a whole second login.
    // An unchanged record shows that decode reads only the first record-size bytes.
    for (const QByteArray &tail : {QByteArray(1, 'T'), QByteArray(RECEIVE_BUFFER_SIZE - record.size(), '\xff'),
                                   encode(request("OTHER", "x"))}) {
        const DecodeResult longer = decode(record + tail, side);
        QCOMPARE(longer.status, DecodeStatus::Ok);
        QVERIFY(longer.record == exact.record);
    }
}

void TestProtocol::roundTrip_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<proto::Side>("side");
    QTest::addColumn<proto::Record>("sent");

    const QString chineseName = Lanxi.repeated(5); // ten characters, 20 bytes
    const QString conn = QString::fromUtf8("Provider=PostgreSQL;Data Source=127.0.0.1;Initial Catalog=水费;"
                                           "User ID=bx;Password= p w ");
    // Empty fields and names with leading or trailing spaces are included to show they come back
    // unaltered.
    const QList<Record> records = {
        request("ABC", text::md5Hex(Lanxi)),
        request(chineseName, text::md5Hex("")),
        request(QString(), QString()),
        reply(LOGIN_ACCEPTED, conn),
        reply(LOGIN_ALREADY_ONLINE, QString()),
        reply(LOGIN_REJECTED, QString()),
        notice(MSG_LOGOUT, chineseName),
        notice(MSG_KEEP_ONLINE, " 007 "),
        terminate("ABC"),
        terminate(chineseName),
    };
    for (const Record &r : records) {
        // The monostate branch lets the lambda compile for every alternative of Record. No listed
        // record takes it.
        const QByteArray d = std::visit([](const auto &x) -> QByteArray {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::monostate>)
                return {};
            else
                return encode(x);
        }, r);
        // Kinds the server handles are decoded as the server, and all others as the client. d[0]
        // exists because every encoded record is nonempty.
        const Side side = handles(Side::Server, quint8(d[0])) ? Side::Server : Side::Client;
        // The row name joins the kind with the first 20 bytes in hex, so rows with the same kind
        // stay distinct.
        QTest::addRow("kind %d, %s", int(quint8(d[0])), d.toHex().left(40).constData())
            << d << side << withNameBytes(r);
    }
}

void TestProtocol::roundTrip()
{
    QFETCH(QByteArray, datagram);
    QFETCH(proto::Side, side);
    QFETCH(proto::Record, sent);
    const DecodeResult d = decode(datagram, side);
    QCOMPARE(d.status, DecodeStatus::Ok);
    QCOMPARE(d.kind, quint8(datagram[0]));
    // The whole record is compared, UserNameBytes included, which is why the expected records were
    // passed through withNameBytes.
    QVERIFY(d.record == sent);
}

void TestProtocol::namesCompareAsBytes()
{
    // The same name is sent in a login and in a logout. The received bytes must match across the
    // two record kinds.
    const TLoginRequest login =
        std::get<TLoginRequest>(decode(encode(request(Lanxi + "A", "x")), Side::Server).record);
    const TUserNotice same =
        std::get<TUserNotice>(decode(encode(notice(MSG_LOGOUT, Lanxi + "A")), Side::Server).record);
    // UserNameBytes holds the raw received bytes, Lanxi's four bytes followed by 41 for 'A', not a
    // decoded string.
    QCOMPARE(login.UserNameBytes, QByteArray::fromHex("e1b0cfaa41"));
    QVERIFY(sameName(login.UserNameBytes, same.UserNameBytes));

    // Case, leading or trailing spaces, and a shorter prefix all count as different, so sameName
    // neither folds case nor trims.
    QVERIFY(!sameName("ABC", "abc"));
    QVERIFY(!sameName("ABC", "ABC "));
    QVERIFY(!sameName("ABC", " ABC"));
    QVERIFY(!sameName("ABC", "AB"));
    // A null QByteArray and an empty one compare as the same name.
    QVERIFY(sameName(QByteArray(), QByteArray("")));
}

// Runs the tests with a QCoreApplication and no GUI. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestProtocol)
#include "test_protocol.moc"
