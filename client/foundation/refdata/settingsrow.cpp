/*
 * Implements the one-row settings store and the two log-text helpers; the setup and late-fee
 * dialogs call saveSettingsRow on save, then build their log lines with newSettingsText and
 * wasText.
 */
#include "settingsrow.h"

#include "reflist_dlg.h"

#include "common/database.h"

namespace refdata {

void saveSettingsRow(const Database &db, const QString &table, const QString &keyColumn,
                     const QStringList &columns, const QVariantList &values)
{
    Transaction t(db);
    // Share row exclusive mode conflicts with itself, so a second saver waits here until this
    // transaction ends and then finds the row the first one inserted.
    db.exec(QStringLiteral("lock table %1 in share row exclusive mode").arg(table));
    const auto row = db.queryOne(QStringLiteral("select %1 from %2 order by %1 limit 1").arg(keyColumn, table));
    if (row) {
        QStringList assignments;
        for (const QString &c : columns)
            assignments << c + QStringLiteral(" = ?");
        QVariantList args = values;
        // The found row's key is the last placeholder, after one per column: columns homename,
        // monset give "update bx_setup set homename = ?, monset = ? where sid = ?".
        args << row->integer(keyColumn);
        db.exec(QStringLiteral("update %1 set %2 where %3 = ?")
                    .arg(table, assignments.join(QStringLiteral(", ")), keyColumn),
                args);
    } else {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        db.exec(QStringLiteral("insert into %1 (%2) values (%3)")
                    .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                values);
    }
    t.commit();
}

QString newSettingsText(const QStringList &lines)
{
    return crlfLines(QStringList{QStringLiteral("新设置:")} + lines);
}

QString wasText(const QString &old)
{
    return QStringLiteral(" (原:") + old + QStringLiteral(")");
}

} // namespace refdata
