// Seeded random datagrams through the decoder of both sides: it must never
// crash or read out of bounds, and every answer must agree with the bytes.
#include "fuzz_check.h"

#include <QRandomGenerator>
#include <QTest>

#include <array>

using namespace proto;

namespace {

const std::array<quint8, 5> Kinds = {MSG_LOGIN, MSG_LOGIN_REPLY, MSG_LOGOUT, MSG_KEEP_ONLINE, MSG_TERMINATE};

class Runner {
public:
    // Decodes d on both sides; keeps the first inconsistency and counts outcomes.
    void feed(const QByteArray &d)
    {
        for (Side side : {Side::Server, Side::Client}) {
            const QString fault = fuzzcheck::check(d, side);
            if (!fault.isEmpty() && firstFault.isEmpty())
                firstFault = fault + " (" + (side == Side::Server ? "server" : "client") + "): " + d.toHex();
            ++seen[int(side)][int(decode(d, side).status)];
        }
    }
    QString firstFault;
    int seen[2][5] = {};
};

QByteArray randomBytes(QRandomGenerator &rng, int size)
{
    // Vary how often a byte is NUL, so both "no NUL in the field" and complete
    // records come up for every field width.
    const quint32 nulOneIn = 1u << rng.bounded(1, 10);
    QByteArray d(size, Qt::Uninitialized);
    for (char &c : d)
        c = rng.bounded(nulOneIn) == 0 ? '\0' : char(rng.bounded(1, 256));
    return d;
}

} // namespace

class TestProtocolFuzz : public QObject {
    Q_OBJECT

private slots:
    void randomDatagrams();
    void mutatedRecords();
};

void TestProtocolFuzz::randomDatagrams()
{
    QRandomGenerator rng(0x51A7u);
    Runner run;
    for (int i = 0; i < 200000 && run.firstFault.isEmpty(); ++i) {
        int size = rng.bounded(RECEIVE_BUFFER_SIZE + 1);
        const bool realKind = rng.bounded(2) == 0;
        const quint8 kind = realKind ? Kinds[rng.bounded(int(Kinds.size()))] : quint8(rng.bounded(256));
        if (realKind && rng.bounded(3) == 0) // lengths around the record's size
            size = qMax(0, recordSize(kind) + rng.bounded(-3, 4));
        QByteArray d = randomBytes(rng, size);
        if (!d.isEmpty())
            d[0] = char(kind);
        run.feed(d);
    }
    QVERIFY2(run.firstFault.isEmpty(), qPrintable(run.firstFault));

    // Every outcome came up on each side, so the checks above were exercised.
    for (Side side : {Side::Server, Side::Client})
        for (int status = 0; status < 5; ++status)
            QVERIFY2(run.seen[int(side)][status] > 0, qPrintable(QString("status %1 never seen").arg(status)));
}

void TestProtocolFuzz::mutatedRecords()
{
    const QString lanxi = QString::fromUtf8("岚溪");
    TLoginRequest login;
    login.UserName = lanxi.repeated(5);
    login.Password = "9633913cd5fb6016ec3a0297e20f2297";
    TLoginReply reply;
    reply.Status = LOGIN_ACCEPTED;
    reply.ConnectionString = QString(200, 'c') + lanxi.repeated(20);
    TUserNotice logout;
    logout.MsgType = MSG_LOGOUT;
    logout.UserName = QString(60, 'N');
    TUserNotice keep;
    keep.UserName = "007";
    TTerminateNotice term;
    term.UserName = "A" + lanxi.repeated(30); // fills the field: 61 bytes and the NUL
    const QList<QByteArray> valid = {encode(login), encode(reply), encode(logout), encode(keep), encode(term)};

    QRandomGenerator rng(0xB0D1u);
    Runner run;
    for (const QByteArray &record : valid) {
        for (int i = 0; i < 20000 && run.firstFault.isEmpty(); ++i) {
            QByteArray d = record;
            for (int n = rng.bounded(1, 9); n > 0; --n) {
                const int at = rng.bounded(int(d.size()));
                switch (rng.bounded(4)) {
                case 0: d[at] = '\0'; break;
                case 1: d[at] = char(rng.bounded(1, 256)); break;
                case 2: d[at] = char(d[at] ^ (1 << rng.bounded(8))); break;
                case 3: d[0] = char(Kinds[rng.bounded(int(Kinds.size()))]); break;
                }
            }
            if (rng.bounded(4) == 0)
                d.truncate(rng.bounded(int(d.size()) + 1));
            else if (rng.bounded(4) == 0)
                d += randomBytes(rng, rng.bounded(RECEIVE_BUFFER_SIZE - int(d.size()) + 1));
            run.feed(d);
        }
    }
    QVERIFY2(run.firstFault.isEmpty(), qPrintable(run.firstFault));
    QVERIFY(run.seen[int(Side::Server)][int(DecodeStatus::Ok)] > 0);
    QVERIFY(run.seen[int(Side::Client)][int(DecodeStatus::Ok)] > 0);
    QVERIFY(run.seen[int(Side::Server)][int(DecodeStatus::NoNulInField)] > 0);
    QVERIFY(run.seen[int(Side::Client)][int(DecodeStatus::NoNulInField)] > 0);
}

QTEST_GUILESS_MAIN(TestProtocolFuzz)
#include "test_protocol_fuzz.moc"
