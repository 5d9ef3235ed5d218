/*
 * Keeps an ini file as its list of text lines, so that saving writes back unchanged every line it
 * was not asked to alter. load fills the list and save joins it back. value, intValue, setValue
 * and remove each find their key through findKey, which walks the lines and tracks whether the
 * last section header seen matches. Names are compared through sameName, which ignores surrounding
 * blanks and case. The constructor leaves the list empty, so lookups before load see an empty
 * file.
 */
#include "inifile.h"

#include "text.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

bool sameName(const QString &a, const QString &b)
{
    // Both sides are trimmed and upper-cased, so " port " matches "PORT".
    return text::upper(text::trim(a)) == text::upper(text::trim(b));
}

// "[name]" with blanks allowed around: true and the name.
bool sectionOf(const QString &line, QString *name)
{
    const QString t = text::trim(line);
    if (!t.startsWith(u'['))
        return false;
    // The first ']' ends the name and anything after it is ignored: "[A] ;x" gives "A". Because t
    // starts with '[', close is at least 1.
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return false;
    *name = text::trim(t.mid(1, close - 1));
    return true;
}

// Position of the '=' of a key line, or -1 for comments, headers and others.
qsizetype equalsOf(const QString &line)
{
    const QString t = text::trim(line);
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#') || t.startsWith(u'['))
        return -1;
    // The '=' is searched in the untrimmed line, so the index is valid for the line itself, which
    // callers slice with it. "=x" has an empty key and gives -1.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || text::trim(line.left(eq)).isEmpty())
        return -1;
    return eq;
}

QString decode(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(bytes);
    // On any invalid sequence the whole buffer is reread as GBK, not just the bad part.
    if (utf8.hasError())
        s = text::fromGbk(bytes);
    return s;
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

bool IniFile::load()
{
    m_lines.clear();
    QFile f(m_path);
    // A missing file succeeds with no lines, so a later save creates it.
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString all = decode(f.readAll());
    if (all.isEmpty())
        return true;
    m_lines = all.split(u'\n');
    // "a\nb\n" splits into "a", "b", ""; dropping the final empty piece keeps one entry per line,
    // and save adds the final newline back.
    if (all.endsWith(u'\n'))
        m_lines.removeLast();
    for (QString &line : m_lines) {
        // Lines of CRLF files would otherwise end keys and values with '\r'; save writes LF only.
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return true;
}

bool IniFile::save()
{
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QString all = m_lines.join(u'\n');
    // An empty list writes an empty file, not a lone newline.
    if (!m_lines.isEmpty())
        all += u'\n';
    if (f.write(all.toUtf8()) < 0)
        return false;
    return f.commit();
}

qsizetype IniFile::findKey(const QString &section, const QString &key) const
{
    // Keys above the first header are never found. Each header resets the state, so a repeated
    // section is searched again, and the first match wins.
    bool inSection = false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString &line = m_lines[i];
        QString name;
        if (sectionOf(line, &name)) {
            inSection = sameName(name, section);
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = equalsOf(line);
        if (eq >= 0 && sameName(line.left(eq), key))
            return i;
    }
    return -1;
}

QString IniFile::value(const QString &section, const QString &key, const QString &defaultValue) const
{
    const qsizetype i = findKey(section, key);
    if (i < 0)
        return defaultValue;
    const QString &line = m_lines[i];
    // findKey only returns lines whose equalsOf is non-negative, so the slice starts just past the
    // '='.
    return text::trim(line.mid(equalsOf(line) + 1));
}

int IniFile::intValue(const QString &section, const QString &key, int defaultValue) const
{
    bool ok = false;
    // An absent key gives an empty string, which fails toInt, so defaultValue is returned.
    const int v = value(section, key).toInt(&ok);
    return ok ? v : defaultValue;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    QString v = value;
    // A line break left in the value would become extra lines on the next load.
    v.replace(u'\r', u' ').replace(u'\n', u' ');

    const qsizetype i = findKey(section, key);
    if (i >= 0) {
        // Keep the key as spelled and the blanks around '='.
        QString &line = m_lines[i];
        // For "Port = 80 ; old", the blanks after '=' are kept and everything after them is
        // replaced, comment included, giving "Port = 8080".
        qsizetype start = equalsOf(line) + 1;
        while (start < line.size() && (line[start] == u' ' || line[start] == u'\t'))
            ++start;
        line = line.left(start) + v;
        return;
    }

    const QString entry = text::trim(key) + u'=' + v;
    qsizetype header = -1;
    // Stops at the first header whose name matches.
    for (qsizetype k = 0; k < m_lines.size() && header < 0; ++k) {
        QString name;
        if (sectionOf(m_lines[k], &name) && sameName(name, section))
            header = k;
    }
    if (header < 0) {
        // A blank line separates the new section from earlier text, unless the file is empty or
        // already ends blank.
        if (!m_lines.isEmpty() && !text::trim(m_lines.last()).isEmpty())
            m_lines.append(QString());
        m_lines.append(u'[' + text::trim(section) + u']');
        m_lines.append(entry);
        return;
    }
    // After the last non-blank line of the section, so that blank lines
    // separating it from the next section stay where they are.
    qsizetype last = header;
    // Example: header at 3, keys at 4 and 5, blank at 6, next header at 7: last is 5, so the entry
    // goes in at 6.
    for (qsizetype k = header + 1; k < m_lines.size(); ++k) {
        QString name;
        if (sectionOf(m_lines[k], &name))
            break;
        if (!text::trim(m_lines[k]).isEmpty())
            last = k;
    }
    m_lines.insert(last + 1, entry);
}

void IniFile::remove(const QString &section, const QString &key)
{
    const qsizetype i = findKey(section, key);
    if (i >= 0)
        m_lines.removeAt(i);
}
