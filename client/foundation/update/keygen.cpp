// qnw-keygen: creates the key pair that signs client releases.
//
//   qnw-keygen SECRET_KEY_FILE
//
// Writes the secret key to SECRET_KEY_FILE (mode 0600; an existing file is
// never replaced) and the public key to SECRET_KEY_FILE.pub, and prints the
// config.ini line that every workstation needs beside its program.
#include "signing.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sodium.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s SECRET_KEY_FILE\n"
                             "Creates a release signing key pair: the secret key in SECRET_KEY_FILE\n"
                             "(mode 0600, kept off the workstations) and the public key in\n"
                             "SECRET_KEY_FILE.pub.\n", argv[0]);
        return 2;
    }
    if (!release::init()) {
        std::fprintf(stderr, "qnw-keygen: libsodium cannot be initialised\n");
        return 1;
    }
    const QString secretPath = QFile::decodeName(argv[1]);
    const QString publicPath = secretPath + QStringLiteral(".pub");
    if (QFile::exists(publicPath)) {
        std::fprintf(stderr, "qnw-keygen: %s exists; not replaced\n", qPrintable(publicPath));
        return 1;
    }
    release::KeyPair keys = release::generateKeyPair();
    QString error;
    const bool ok = release::writeSecretKeyFile(secretPath, keys.secretKey, &error);
    sodium_memzero(keys.secretKey.data(), size_t(keys.secretKey.size()));
    if (!ok) {
        std::fprintf(stderr, "qnw-keygen: %s: %s\n", argv[1], qPrintable(error));
        return 1;
    }
    const QByteArray hex = keys.publicKey.toHex();
    QFile pub(publicPath);
    if (!pub.open(QIODevice::WriteOnly | QIODevice::NewOnly) || pub.write(hex + '\n') != hex.size() + 1
        || !pub.flush()) {
        std::fprintf(stderr, "qnw-keygen: %s: %s\n", qPrintable(publicPath), qPrintable(pub.errorString()));
        return 1;
    }
    std::printf("secret key: %s (keep it off the workstations)\n"
                "public key: %s\n"
                "On every workstation, in config.ini beside qnwatch, section [Config]:\n"
                "%s=%s\n",
                argv[1], qPrintable(publicPath), release::kPublicKeySetting, hex.constData());
    return 0;
}
