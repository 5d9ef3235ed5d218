#pragma once
// Text helpers in the sense the system uses them: UTF-8 inside the programs,
// GBK only at the edges (datagrams, password digests, byte-length limits).
#include <QByteArray>
#include <QString>

namespace text {

// Blanks removed from both ends. Only ASCII blanks (space, tab, CR, LF) count:
// an ideographic space U+3000 is content and stays.
QString trim(const QString &s);
QString trimLeft(const QString &s);
QString trimRight(const QString &s);

// a-z to A-Z only; full-width letters and everything else stay as they are.
QString upper(const QString &s);

// GBK bytes of a text; a character outside GBK becomes '?'.
QByteArray toGbk(const QString &s);
// Text of GBK bytes; stops at nothing, decodes every byte given.
QString fromGbk(const QByteArray &bytes);
// Length of the text in GBK bytes (what the original's byte limits count).
int gbkLength(const QString &s);

// MD5 of the GBK bytes of s, 32 lowercase hexadecimal characters.
QString md5Hex(const QString &s);
// MD5 of raw bytes, 32 lowercase hexadecimal characters.
QString md5HexBytes(const QByteArray &bytes);

// The digest stored and sent for a typed password: blanks removed from both
// ends first, so a password can never be set that cannot log in.
QString passwordDigest(const QString &typed);
// True when a typed new password is long enough to be set: at least 5 GBK
// bytes once blanks are trimmed (a Chinese character counts two).
bool passwordLongEnough(const QString &typed);

} // namespace text
