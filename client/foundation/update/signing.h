#pragma once
// Signatures of client releases (Ed25519, libsodium).
//
// The administrator who uploads a release signs it with a secret key file
// kept off the workstations; every workstation checks the signature with the
// public key in config.ini beside the program (section Config, key
// UpdateKey), so a release written into the shared database by anyone
// without the secret key is never run. The signature covers the version
// number together with the image, so a signed image cannot be re-offered
// under another version number.
#include <QByteArray>
#include <QString>
#include <optional>

namespace release {

inline constexpr int kPublicKeyBytes = 32;
inline constexpr int kSecretKeyBytes = 64;
inline constexpr int kSignatureBytes = 64;

// The settings file beside the program and the key holding the public key.
inline constexpr const char *kConfigSection = "Config";
inline constexpr const char *kPublicKeySetting = "UpdateKey";

struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;
};

// False only when libsodium cannot be initialised.
bool init();

KeyPair generateKeyPair();

// Detached signature of (version, image); empty when the key is malformed.
QByteArray sign(int version, const QByteArray &image, const QByteArray &secretKey);
// True only for a well-formed key and signature that match (version, image).
bool verify(int version, const QByteArray &image, const QByteArray &signature,
            const QByteArray &publicKey);

// A public key written as 64 hexadecimal characters; nullopt otherwise.
std::optional<QByteArray> publicKeyFromHex(const QString &hex);
// The workstation's public key: UpdateKey in config.ini in the program's
// directory; nullopt when the file, the key or a valid value is missing.
std::optional<QByteArray> workstationPublicKey(const QString &programPath);

// Secret key files hold the 64-byte key as one line of hexadecimal text.
// Reading gives nullopt (and a reason in error) for an unreadable or
// malformed file.
std::optional<QByteArray> readSecretKeyFile(const QString &path, QString *error = nullptr);
// Creates a new file readable by its owner only (mode 0600); an existing file
// is never replaced.
bool writeSecretKeyFile(const QString &path, const QByteArray &secretKey, QString *error = nullptr);

} // namespace release
