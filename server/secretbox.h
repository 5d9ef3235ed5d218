#pragma once
// The database password of Server.ini, protected at rest: encrypted with a
// random key kept in a file of its own (mode 0600) beside the ini file,
// never a key built into the program. A protected value is the prefix below
// and the base64 text of a random nonce followed by the sealed password.
#include <QString>

#include <optional>

namespace secretbox {

inline constexpr char kPrefix[] = "{sodium-secretbox}";

// Whether a stored value is in the protected form.
bool isProtected(const QString &stored);

// The protected form of plain, with the key in keyPath; the key file is made
// (random key, mode 0600) when it is missing or unusable. nullopt when no key
// can be had.
std::optional<QString> protect(const QString &plain, const QString &keyPath);

// The password held by a stored value: a value not in the protected form is
// a plain password left by an earlier version and is returned as it is.
// nullopt when the key file is missing or unusable or does not open the value.
std::optional<QString> unprotect(const QString &stored, const QString &keyPath);

} // namespace secretbox
