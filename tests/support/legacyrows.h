#pragma once
// Rows an older catalog let in. The catalog refuses values no form could send
// (db/schema/20_form_limits.sql, checked by the triggers of
// 24_older_rows.sql where a value is written), but an upgraded catalog keeps
// the rows it already had. A test of how the programs cope with such a row
// writes it with this helper, as the catalog's owner: the table's check
// constraints and its form-limit trigger (T_form_limits) are lifted for the
// statement and laid down again (the constraints not checked for the rows
// there, checked for every row written later).
#include "common/database.h"

#include <QRegularExpression>
#include <QString>
#include <QVariantList>

namespace testsupport {

// Runs sql (one "insert into T ..." or "update T ...") on owner with the
// check constraints of T lifted; returns what exec returns. Throws DbError as
// exec does.
inline int execLegacy(const Database &owner, const QString &sql, const QVariantList &args = {})
{
    static const QRegularExpression target(QStringLiteral("^\\s*(?:insert\\s+into|update)\\s+([a-z_][a-z0-9_]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto m = target.match(sql);
    if (!m.hasMatch())
        throw DbError(QStringLiteral("execLegacy: no table in ") + sql);
    const QString table = m.captured(1).toLower();
    const Rows checks = owner.query(QStringLiteral("select conname, pg_get_constraintdef(oid) as def from pg_constraint "
                                                   "where conrelid = ?::regclass and contype = 'c' order by conname"),
                                    {table});
    for (const Row &c : checks)
        owner.exec(QStringLiteral("alter table %1 drop constraint %2").arg(table, c.text(QStringLiteral("conname"))));
    const bool limited = owner.queryOne(QStringLiteral("select exists (select 1 from pg_trigger where tgrelid = ?::regclass "
                                                       "and tgname = ?) as x"),
                                        {table, table + QStringLiteral("_form_limits")})
                             ->flag(QStringLiteral("x"));
    if (limited)
        owner.exec(QStringLiteral("alter table %1 disable trigger %1_form_limits").arg(table));
    const int n = owner.exec(sql, args);
    if (limited)
        owner.exec(QStringLiteral("alter table %1 enable trigger %1_form_limits").arg(table));
    for (const Row &c : checks) {
        QString def = c.text(QStringLiteral("def"));
        if (def.endsWith(QLatin1String(" NOT VALID")))
            def.chop(10);
        owner.exec(QStringLiteral("alter table %1 add constraint %2 %3 not valid")
                       .arg(table, c.text(QStringLiteral("conname")), def));
    }
    return n;
}

} // namespace testsupport
