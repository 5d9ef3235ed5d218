#pragma once
// The connection string the login server hands to every admitted client, in
// the form both programs speak:
//   Provider=SQLOLEDB.1;Password=<p>;Persist Security Info=False;User ID=<u>;
//   Initial Catalog=DUVADIVAR;Data Source=<host>[,<port>]
// Values go in as typed. Only the program that opens a connection turns the
// parts into driver settings, each set on its own (never glued into text).
#include <QString>
#include <optional>

struct ConnParams {
    QString host;        // Data Source without the ",port" part
    int port = 0;        // 0: the driver's default
    QString user;        // User ID
    QString password;    // Password
    QString catalog;     // Initial Catalog
};

namespace connstring {

inline constexpr const char *kCatalog = "DUVADIVAR";

// The string the server hands out, built from its three settings.
QString build(const QString &server, const QString &login, const QString &password,
              const QString &catalog = QString::fromLatin1(kCatalog));

// Reads a string of the form above back into its parts. The password is the
// text between "Password=" and the fixed ";Persist Security Info=False;User ID="
// that follows it, so semicolons or blanks inside it survive. Strings in any
// other order are read as ';'-separated key=value pairs (keys without regard
// to case). nullopt when no data source or catalog can be found.
std::optional<ConnParams> parse(const QString &s);

} // namespace connstring
