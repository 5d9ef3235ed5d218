/*
 * Builds the fixed SQLOLEDB-style connection string from the server's settings and reads such a
 * string, or any ';'-separated key=value string, back into ConnParams. parse tries the fixed
 * layout first, finding each value between its known separators, and falls back to parseGeneric
 * when those separators are not found in order; both paths end in splitSource for the host and
 * port.
 */
#include "connstring.h"

#include <QStringList>

namespace connstring {

namespace {
const QString kHead = QStringLiteral("Provider=SQLOLEDB.1;Password=");
const QString kAfterPass = QStringLiteral(";Persist Security Info=False;User ID=");
const QString kAfterUser = QStringLiteral(";Initial Catalog=");
const QString kAfterCatalog = QStringLiteral(";Data Source=");

// Splits "host,port" at the last comma: "db,1433" gives host "db" and port 1433, while "db,x" or
// "db,70000" keeps the whole text as the host with port 0.
void splitSource(const QString &source, ConnParams &p)
{
    const qsizetype comma = source.lastIndexOf(u',');
    p.host = source;
    p.port = 0;
    // A comma at index 0 would leave no host, so the text stays whole.
    if (comma > 0) {
        bool ok = false;
        const int port = source.mid(comma + 1).trimmed().toInt(&ok);
        if (ok && port > 0 && port < 65536) {
            p.host = source.left(comma);
            p.port = port;
        }
    }
}

std::optional<ConnParams> parseGeneric(const QString &s)
{
    ConnParams p;
    QString source;
    bool haveCatalog = false;
    for (const QString &part : s.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = part.left(eq).trimmed().toLower();
        // Values are kept untrimmed, and a later duplicate key overrides an earlier one.
        const QString val = part.mid(eq + 1);
        if (key == u"password" || key == u"pwd")
            p.password = val;
        else if (key == u"user id" || key == u"uid")
            p.user = val;
        else if (key == u"initial catalog" || key == u"database") {
            p.catalog = val;
            haveCatalog = true;
        } else if (key == u"data source" || key == u"server")
            source = val;
    }
    // An empty catalog value is accepted, but the catalog key must appear.
    if (source.isEmpty() || !haveCatalog)
        return std::nullopt;
    splitSource(source, p);
    return p;
}
} // namespace

QString build(const QString &server, const QString &login, const QString &password,
              const QString &catalog)
{
    return kHead + password + kAfterPass + login + kAfterUser + catalog + kAfterCatalog + server;
}

std::optional<ConnParams> parse(const QString &s)
{
    if (s.startsWith(kHead)) {
        const qsizetype passEnd = s.indexOf(kAfterPass, kHead.size());
        const qsizetype userEnd = s.lastIndexOf(kAfterUser);
        const qsizetype catEnd = s.lastIndexOf(kAfterCatalog);
        if (passEnd >= 0 && userEnd > passEnd && catEnd > userEnd) {
            ConnParams p;
            p.password = s.mid(kHead.size(), passEnd - kHead.size());
            const qsizetype userStart = passEnd + kAfterPass.size();
            p.user = s.mid(userStart, userEnd - userStart);
            const qsizetype catStart = userEnd + kAfterUser.size();
            p.catalog = s.mid(catStart, catEnd - catStart);
            splitSource(s.mid(catEnd + kAfterCatalog.size()), p);
            // A fixed-form string with no host is refused outright and is not retried as key=value
            // pairs.
            if (p.host.isEmpty())
                return std::nullopt;
            return p;
        }
    }
    return parseGeneric(s);
}

} // namespace connstring
