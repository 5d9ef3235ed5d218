/*
 * Implements release signing on libsodium's Ed25519 functions. sign and verify build the same
 * message from the version and the image, and keys come from hexadecimal text, either the
 * workstation's config.ini entry or a secret key file. Each function that calls into libsodium
 * calls init first and checks lengths before handing raw pointers over, so malformed input ends in
 * an empty result or false.
 */
#include "signing.h"

#include "common/inifile.h"
#include "common/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace release {

namespace {

// What a signature covers: a fixed label, the version in ten-thousandths and
// the image bytes.
QByteArray signedMessage(int version, const QByteArray &image)
{
    // For version 12345 the message is "qnwatch release\n12345\n" followed by the image bytes, so
    // sign and verify must build it identically.
    QByteArray m("qnwatch release\n");
    m += QByteArray::number(version);
    m += '\n';
    m += image;
    return m;
}

std::optional<QByteArray> fromHex(const QString &hex, int bytes)
{
    const QString t = text::trim(hex);
    // After trimming, exactly 2 * bytes characters are required, for example 64 for a 32-byte
    // public key. The character check is needed because QByteArray::fromHex skips invalid
    // characters instead of failing.
    if (t.size() != 2 * bytes)
        return std::nullopt;
    for (QChar c : t) {
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!ok)
            return std::nullopt;
    }
    return QByteArray::fromHex(t.toLatin1());
}

} // namespace

bool init()
{
    // sodium_init returns 1 when libsodium is already initialised, so >= 0 lets repeated calls
    // succeed.
    return sodium_init() >= 0;
}

KeyPair generateKeyPair()
{
    KeyPair k;
    // When libsodium cannot start, both keys are returned empty.
    if (!init())
        return k;
    k.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    k.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(k.publicKey.data()),
                        reinterpret_cast<unsigned char *>(k.secretKey.data()));
    return k;
}

QByteArray sign(int version, const QByteArray &image, const QByteArray &secretKey)
{
    // The key length is checked first because crypto_sign_detached reads a fixed number of bytes
    // from the key pointer.
    if (!init() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    const QByteArray m = signedMessage(version, image);
    QByteArray sig(crypto_sign_BYTES, '\0');
    if (crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(m.constData()), size_t(m.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData())) != 0)
        return {};
    return sig;
}

bool verify(int version, const QByteArray &image, const QByteArray &signature,
            const QByteArray &publicKey)
{
    // These length checks guard the fixed-size reads libsodium makes from the signature and key
    // pointers.
    if (!init() || signature.size() != crypto_sign_BYTES
        || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    const QByteArray m = signedMessage(version, image);
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(m.constData()),
                                       size_t(m.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

std::optional<QByteArray> publicKeyFromHex(const QString &hex)
{
    return fromHex(hex, kPublicKeyBytes);
}

std::optional<QByteArray> workstationPublicKey(const QString &programPath)
{
    IniFile ini(QDir(QFileInfo(programPath).absolutePath()).filePath(QStringLiteral("config.ini")));
    if (!ini.load())
        return std::nullopt;
    // A value that is not exactly 64 hexadecimal characters fails in fromHex and gives nullopt.
    return publicKeyFromHex(ini.value(QLatin1String(kConfigSection), QLatin1String(kPublicKeySetting)));
}

std::optional<QByteArray> readSecretKeyFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    // A key file is one short line; anything long is not one.
    const QByteArray content = f.read(4 * kSecretKeyBytes);
    auto key = fromHex(QString::fromLatin1(content), kSecretKeyBytes);
    if (!key && error)
        *error = QStringLiteral("not a secret key file");
    return key;
}

bool writeSecretKeyFile(const QString &path, const QByteArray &secretKey, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QByteArray line = secretKey.toHex() + '\n';
    // fchmod sets exactly 0600, because the umask may have narrowed the mode given to open.
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype done = 0;
    while (ok && done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += n;
    }
    ok = ok && ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    // A failed write or fsync removes the partial file, so no truncated key file is left. The
    // reason reported comes from the errno saved before close.
    if (!ok) {
        ::unlink(name.constData());
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(saved));
    }
    return ok;
}

} // namespace release
