#pragma once
// What must hold for any datagram a receiver is handed, shared by the seeded
// random test and the libFuzzer target. Returns an empty string when the
// decoder's answer is consistent with the datagram, else what went wrong.
#include "protocol/protocol.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <variant>

namespace fuzzcheck {

inline bool hasNul(const QByteArray &d, int offset, int width)
{
    return std::memchr(d.constData() + offset, '\0', size_t(width)) != nullptr;
}

struct Field {
    int offset;
    int width;
};

// Kinds each side handles and their record sizes, written out here rather
// than asked of the module under test.
inline bool serverKind(quint8 k) { return k == 0 || k == 2 || k == 3; }
inline bool clientKind(quint8 k) { return k == 1 || k == 16; }
inline int sizeOf(quint8 k) { return k == 0 || k == 16 ? 67 : k == 1 ? 510 : 66; }

// The text fields of a kind's record.
inline QList<Field> fieldsOf(quint8 kind)
{
    using namespace proto;
    switch (kind) {
    case MSG_LOGIN:
        return {{LOGIN_USERNAME_OFFSET, LOGIN_USERNAME_WIDTH}, {LOGIN_PASSWORD_OFFSET, LOGIN_PASSWORD_WIDTH}};
    case MSG_LOGIN_REPLY: return {{REPLY_CONNECTION_OFFSET, REPLY_CONNECTION_WIDTH}};
    case MSG_LOGOUT:
    case MSG_KEEP_ONLINE: return {{NOTICE_USERNAME_OFFSET, NOTICE_USERNAME_WIDTH}};
    case MSG_TERMINATE: return {{TERMINATE_USERNAME_OFFSET, TERMINATE_USERNAME_WIDTH}};
    }
    return {};
}

// The name bytes of a decoded record must be the field's bytes up to its NUL.
inline bool nameMatches(const QByteArray &d, int offset, const QByteArray &name)
{
    return d.mid(offset, name.size()) == name && d.at(offset + name.size()) == '\0';
}

inline QString check(const QByteArray &d, proto::Side side)
{
    using namespace proto;
    const DecodeResult r = decode(d, side);
    const bool ok = r.ok();
    if (ok == std::holds_alternative<std::monostate>(r.record))
        return "record set without Ok, or Ok without record";
    if (d.isEmpty())
        return r.status == DecodeStatus::Empty ? QString() : "empty datagram not Empty";
    if (r.status == DecodeStatus::Empty)
        return "non-empty datagram reported Empty";
    if (r.kind != quint8(d[0]))
        return "kind differs from byte 0";

    const bool handled = side == Side::Server ? serverKind(r.kind) : clientKind(r.kind);
    if ((r.status == DecodeStatus::UnknownKind) == handled)
        return "UnknownKind disagrees with the side's kinds";
    if (!handled)
        return {};
    const int size = sizeOf(r.kind);
    if ((r.status == DecodeStatus::TooShort) != (d.size() < size))
        return "TooShort disagrees with the length";
    if (d.size() < size)
        return {};
    bool allNul = true;
    for (const Field &f : fieldsOf(r.kind))
        allNul = allNul && hasNul(d, f.offset, f.width);
    if (ok != allNul)
        return "Ok disagrees with the NULs in the text fields";
    if (!ok)
        return {};

    // The record read back, and written again, is a valid record of its kind.
    QByteArray again;
    bool same = true;
    if (auto *x = std::get_if<TLoginRequest>(&r.record)) {
        same = r.kind == MSG_LOGIN && nameMatches(d, LOGIN_USERNAME_OFFSET, x->UserNameBytes);
        again = encode(*x);
    } else if (auto *x = std::get_if<TLoginReply>(&r.record)) {
        same = r.kind == MSG_LOGIN_REPLY
            && x->Status == qFromLittleEndian<qint32>(d.constData() + REPLY_STATUS_OFFSET);
        again = encode(*x);
    } else if (auto *x = std::get_if<TUserNotice>(&r.record)) {
        same = x->MsgType == r.kind && nameMatches(d, NOTICE_USERNAME_OFFSET, x->UserNameBytes);
        again = encode(*x);
    } else if (auto *x = std::get_if<TTerminateNotice>(&r.record)) {
        same = r.kind == MSG_TERMINATE && nameMatches(d, TERMINATE_USERNAME_OFFSET, x->UserNameBytes);
        again = encode(*x);
    }
    if (!same)
        return "decoded record does not match the datagram";
    if (again.size() != size || again.mid(RESERVED_OFFSET, RESERVED_WIDTH) != QByteArray(RESERVED_WIDTH, '\0'))
        return "re-encoded record has the wrong size or reserved bytes";
    if (!decode(again, side).ok())
        return "re-encoded record does not decode";
    return {};
}

} // namespace fuzzcheck
