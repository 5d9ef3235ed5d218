#pragma once
// The operation log viewer: search of wa_record by date range, function
// class, operator and detail text; print and export of the list found.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QWidget;
class Session;

// Shows the log viewer TRZ_Dlg "日志管理" (one instance per session, kept
// for the whole run: dates, class filter and last result stay) modally over
// parent.
void openLogViewer(Session &session, QWidget *parent);

namespace logview {

// The class filter's entries: "全部分类" (no filter) and the function classes
// of the operation log in their fixed order.
const QStringList &classFilterItems();

// What the operator asked for. Empty types, mnum or text: no such condition.
struct LogFilter {
    QDate from;
    QDate to;
    QString types;
    QString mnum;
    QString text;   // matched literally: "%", "_" and "\" stand for themselves
};

struct LogQuery {
    QString sql;
    QVariantList args;
};

// One select over wa_record (rid, dts, mnum, types, doin, texts) in the
// order written; every value a bound parameter. The text and operator are
// trimmed of ASCII blanks; a text of blanks only is no condition.
LogQuery buildLogQuery(const LogFilter &filter);

// Column widths and text columns of the workbook export, one digit per
// column of the list: width 2 * d + 10 characters; "1" writes the cell as text.
inline constexpr const char *kExportWidths = "060229";
inline constexpr const char *kExportTextMask = "010001";

} // namespace logview
