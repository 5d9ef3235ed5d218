#pragma once
// A small ini file (config.ini, Server.ini) whose section and key names match
// without regard to ASCII case, as the settings files of the Windows programs
// did. Saving keeps everything it did not change: other sections and keys,
// comments, blank lines, order and the spelling of existing keys.
#include <QString>
#include <QStringList>

class IniFile
{
public:
    explicit IniFile(QString path);

    // Reads the file. A missing file reads as empty and succeeds; a file that
    // exists but cannot be read gives false (and leaves the contents empty).
    // UTF-8 is expected; bytes that are not valid UTF-8 are read as GBK.
    bool load();
    // Writes the contents as UTF-8 with LF line ends, atomically.
    bool save();

    // The text after the first '=' of the key, ASCII blanks trimmed;
    // defaultValue when the section or key is absent.
    QString value(const QString &section, const QString &key,
                  const QString &defaultValue = QString()) const;
    // The value as a decimal integer; defaultValue when absent or not a number.
    int intValue(const QString &section, const QString &key, int defaultValue = 0) const;

    // Rewrites an existing key in place, keeping its spelling; a new key goes
    // to the end of its section, a new section to the end of the file. Line
    // breaks inside the value become blanks, so a value stays one line.
    void setValue(const QString &section, const QString &key, const QString &value);
    // Removes the key's line; nothing happens when it is absent.
    void remove(const QString &section, const QString &key);

private:
    // Index of the key's line, or -1.
    qsizetype findKey(const QString &section, const QString &key) const;

    QString m_path;
    QStringList m_lines;
};
