/*
 * Seals and opens stored passwords with libsodium's secretbox, using a key file that is read or
 * created. protect reads the key or makes a new one, then seals the UTF-8 text under a fresh
 * random nonce; unprotect decodes the base64 after the prefix and opens it with the existing key
 * only. Key bytes and plaintext buffers are wiped with sodium_memzero once used.
 */
#include "secretbox.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace secretbox {

namespace {

bool ready()
{
    // sodium_init runs once, on first use; later calls return the cached result.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// The key, wiped from memory when it goes.
struct Key {
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    Key() { sodium_memzero(bytes, sizeof bytes); }
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
};

bool readKey(const QString &path, Key &key)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One byte more than a key, so a longer file is seen and refused: only a file of exactly
    // crypto_secretbox_KEYBYTES bytes gives a key.
    unsigned char buf[crypto_secretbox_KEYBYTES + 1];
    size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
        if (got == sizeof buf)
            break;
    }
    ::close(fd);
    const bool ok = got == crypto_secretbox_KEYBYTES;
    if (ok)
        std::memcpy(key.bytes, buf, crypto_secretbox_KEYBYTES);
    sodium_memzero(buf, sizeof buf);
    return ok;
}

// A new random key written to a temporary file of mode 0600 and renamed over
// path, so a reader never sees half a key.
bool makeKey(const QString &path, Key &key)
{
    randombytes_buf(key.bytes, sizeof key.bytes);
    const QByteArray name = QFile::encodeName(path);
    const QByteArray tmp = name + ".new";
    ::unlink(tmp.constData());
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t put = 0;
    bool ok = true;
    while (put < sizeof key.bytes) {
        const ssize_t n = ::write(fd, key.bytes + put, sizeof key.bytes - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        put += size_t(n);
    }
    // The key reaches the disk before the rename makes it visible; on any failure the temporary
    // file is removed and false returned, though key already holds the new bytes.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.constData(), name.constData()) == 0;
    if (!ok)
        ::unlink(tmp.constData());
    return ok;
}

} // namespace

bool isProtected(const QString &stored)
{
    return stored.startsWith(QLatin1String(kPrefix));
}

std::optional<QString> protect(const QString &plain, const QString &keyPath)
{
    if (!ready())
        return std::nullopt;
    Key key;
    // A key file that is missing or of the wrong length is replaced by a new key; values sealed
    // under an earlier key then no longer open.
    if (!readKey(keyPath, key) && !makeKey(keyPath, key))
        return std::nullopt;

    QByteArray message = plain.toUtf8();
    // Layout: nonce, then the MAC and ciphertext that crypto_secretbox_easy writes; e.g. a 5-byte
    // password gives NONCEBYTES + MACBYTES + 5 bytes.
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          quint64(message.size()), nonce, key.bytes);
    sodium_memzero(message.data(), size_t(message.size()));
    return QLatin1String(kPrefix) + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> unprotect(const QString &stored, const QString &keyPath)
{
    if (!isProtected(stored))
        return stored;
    if (!ready())
        return std::nullopt;
    // sizeof kPrefix counts the terminating NUL, hence the - 1; invalid base64 gives nullopt.
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(qsizetype(sizeof kPrefix) - 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &sealed = *decoded;
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead)
        return std::nullopt;
    Key key;
    if (!readKey(keyPath, key))
        return std::nullopt;
    // After the nonce come MAC and ciphertext; open_easy fails on a wrong key or altered bytes.
    QByteArray plain(sealed.size() - overhead, '\0');
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   quint64(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
                                   key.bytes) != 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return text;
}

} // namespace secretbox
