#pragma once
// Settings kept as the one row of their table (the basic settings in
// bx_setup, the late-fee rule in bx_znj): how their dialogs store the row and
// describe the change in the operation log.
#include <QString>
#include <QStringList>
#include <QVariantList>

class Database;

namespace refdata {

// Writes values into columns of the table's row (the one with the lowest
// key), or inserts the row when the table has none, in one transaction. The
// table is locked first: two first saves at once must not make two rows.
// Table, key and column names are program constants. Throws DbError.
void saveSettingsRow(const Database &db, const QString &table, const QString &keyColumn,
                     const QStringList &columns, const QVariantList &values);

// The log text of a change: "新设置:" and the given lines, each ended by
// CR LF.
QString newSettingsText(const QStringList &lines);

// " (原:old)": a setting's earlier value, after the new one in the log text.
QString wasText(const QString &old);

} // namespace refdata
