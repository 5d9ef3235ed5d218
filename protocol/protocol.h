#pragma once
// Login datagrams between the client qnwatch and the login server tapserver.
//
// UDP over IPv4, one fixed-size record per datagram, no fragmentation, no
// sequence numbers, no acknowledgement. Integers are little-endian; texts are
// GBK (code page 936) inside fixed-width fields, NUL-terminated within the
// field. Inside the programs texts are QString; GBK exists only on the wire.
//
// Both programs compose records with encode() and read them with decode();
// what each side does with a record is its own business.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <variant>

namespace proto {

// The server's port on every local IPv4 address; fixed, not configurable.
inline constexpr quint16 SERVER_PORT = 3535;

// Record kinds (TMsgHeader::MsgType).
inline constexpr quint8 MSG_LOGIN = 0;        // TLoginRequest, client -> server
inline constexpr quint8 MSG_LOGIN_REPLY = 1;  // TLoginReply, server -> client
inline constexpr quint8 MSG_LOGOUT = 2;       // TUserNotice, client -> server
inline constexpr quint8 MSG_KEEP_ONLINE = 3;  // TUserNotice, client -> server
inline constexpr quint8 MSG_TERMINATE = 16;   // TTerminateNotice, server -> client

// TLoginReply::Status.
inline constexpr qint32 LOGIN_ACCEPTED = 0;
inline constexpr qint32 LOGIN_ALREADY_ONLINE = 1;
inline constexpr qint32 LOGIN_REJECTED = 2;

// Window-message numbers the sockets notified on the original platform
// (WM_USER + 200 on the client's login form, WM_USER + 300 on the server's
// service window). Kept for the record; the Qt sockets signal readyRead.
inline constexpr int WM_SOCKET_CLIENT = 1224;
inline constexpr int WM_SOCKET_SERVER = 1324;

// Largest datagram either side receives at once.
inline constexpr int RECEIVE_BUFFER_SIZE = 1500;

// Record sizes in bytes; both programs depend on them exactly.
inline constexpr int HEADER_SIZE = 5;
inline constexpr int LOGIN_REQUEST_SIZE = 67;
inline constexpr int LOGIN_REPLY_SIZE = 510;
inline constexpr int USER_NOTICE_SIZE = 66;
inline constexpr int TERMINATE_NOTICE_SIZE = 67;

// Field offsets and widths (a text field's width includes its NUL).
inline constexpr int RESERVED_OFFSET = 1;
inline constexpr int RESERVED_WIDTH = 4;
inline constexpr int LOGIN_USERNAME_OFFSET = 5;
inline constexpr int LOGIN_USERNAME_WIDTH = 21;
inline constexpr int LOGIN_PASSWORD_OFFSET = 26;
inline constexpr int LOGIN_PASSWORD_WIDTH = 41;
inline constexpr int REPLY_STATUS_OFFSET = 5;
inline constexpr int REPLY_CONNECTION_OFFSET = 9;
inline constexpr int REPLY_CONNECTION_WIDTH = 501;
inline constexpr int NOTICE_USERNAME_OFFSET = 5;
inline constexpr int NOTICE_USERNAME_WIDTH = 61;
inline constexpr int TERMINATE_USERNAME_OFFSET = 5;
inline constexpr int TERMINATE_USERNAME_WIDTH = 62;

// Start of every record: MsgType at offset 0, then 4 reserved bytes that are
// written as zero and ignored on receipt.
struct TMsgHeader {
    quint8 MsgType = 0;
    quint32 Reserved = 0;

    bool operator==(const TMsgHeader &) const = default;
};

// MSG_LOGIN. UserName: the typed login name in upper case. Password: MD5 of
// the trimmed typed password, 32 lowercase hexadecimal characters.
struct TLoginRequest {
    QString UserName;
    QString Password;
    // Filled by decode(): the name exactly as received (GBK, up to the NUL).
    // encode() ignores it and writes UserName.
    QByteArray UserNameBytes;

    bool operator==(const TLoginRequest &) const = default;
};

// MSG_LOGIN_REPLY. ConnectionString is sent only with LOGIN_ACCEPTED; with any
// other status the field goes out all zero whatever the struct holds.
struct TLoginReply {
    qint32 Status = LOGIN_REJECTED;
    QString ConnectionString;

    bool operator==(const TLoginReply &) const = default;
};

// MSG_LOGOUT or MSG_KEEP_ONLINE, told apart by MsgType.
struct TUserNotice {
    quint8 MsgType = MSG_KEEP_ONLINE;
    QString UserName;
    QByteArray UserNameBytes; // as in TLoginRequest

    bool operator==(const TUserNotice &) const = default;
};

// MSG_TERMINATE. UserName: the name the server lists the client under; the
// client does not read it.
struct TTerminateNotice {
    QString UserName;
    QByteArray UserNameBytes; // as in TLoginRequest

    bool operator==(const TTerminateNotice &) const = default;
};

// ---- writing -------------------------------------------------------------
// Each returns exactly the record's size: zero-filled, MsgType set, reserved
// bytes zero, integers little-endian, each text as GBK cut by fieldText().
QByteArray encode(const TLoginRequest &r);
QByteArray encode(const TLoginReply &r);
QByteArray encode(const TUserNotice &r); // r.MsgType must be MSG_LOGOUT or MSG_KEEP_ONLINE
QByteArray encode(const TTerminateNotice &r);

// GBK bytes of text as they go into a field of the given width: at most
// width - 1 bytes, so the NUL always lies inside the field. A cut never splits
// a double-byte character: it falls back to the last whole character.
QByteArray fieldText(const QString &text, int width);

// ---- reading -------------------------------------------------------------
// Which kinds a receiver handles: the server MSG_LOGIN, MSG_LOGOUT and
// MSG_KEEP_ONLINE; the client MSG_LOGIN_REPLY and MSG_TERMINATE.
enum class Side { Server, Client };

enum class DecodeStatus {
    Ok,
    Empty,        // zero-length datagram
    UnknownKind,  // MsgType not handled by the receiving side
    TooShort,     // shorter than the record of its MsgType
    NoNulInField, // a text field holds no NUL within its width
};

using Record = std::variant<std::monostate, TLoginRequest, TLoginReply, TUserNotice, TTerminateNotice>;

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Empty;
    quint8 kind = 0; // MsgType of the datagram; meaningful unless Empty
    Record record;   // set only when status is Ok

    bool ok() const { return status == DecodeStatus::Ok; }
};

// Reads one received datagram. Anything but Ok means: drop it, answer nothing.
// Only the record's own size is read from a longer datagram; reserved bytes are
// ignored; a text is read up to its first NUL.
// A reply decodes Ok whatever its Status: the value is handed over as received
// and the client drops a status other than LOGIN_ACCEPTED, LOGIN_ALREADY_ONLINE
// and LOGIN_REJECTED itself.
DecodeResult decode(const QByteArray &datagram, Side receiver);

// Record size of a kind, or 0 for a kind that does not exist.
int recordSize(quint8 kind);
// Whether the receiver handles the kind.
bool handles(Side receiver, quint8 kind);

// Names are compared as byte strings, exactly: case and blanks count.
inline bool sameName(const QByteArray &a, const QByteArray &b) { return a == b; }

} // namespace proto
