#pragma once
// What a dialog tells the operator when a write of money or meter data (a
// deposit, a charge, a deduction, a correction, a refund, a reading, a meter
// change) failed, by what is known of it:
//  - the session was lost before the statement left: nothing was saved;
//  - the session was lost after it left: whether it was done is not known,
//    the records are to be looked at before the money is taken again, and
//    what the dialog shows is read again from the catalog as soon as the
//    connection is back;
//  - another session held what the write needed longer than the session
//    waits for a lock (SQLSTATE 55P03): nothing was saved, the data is in
//    use elsewhere, and what the dialog shows is read again at once;
//  - any other failure: the dialog's own text ("数据库异常错误!" mostly).
// The dialog keeps its request either way (its key, or the bill set it
// names), so pressing the button again cannot record the same thing twice.
#include "database.h"

#include <QObject>
#include <QString>
#include <functional>

namespace writefailure {

inline const QString kNotSaved = QStringLiteral("数据库连接失败,本次操作没有保存,请稍后重试!");
inline const QString kNotKnown = QStringLiteral("数据库连接中断,无法确认本次操作是否完成,请先查询记录再操作!");
inline const QString kInUse = QStringLiteral("数据正被其他工作站占用,本次操作没有保存,请稍后再试!");
inline const QString kDbError = QStringLiteral("数据库异常错误!");

// Whether e is a wait for a lock another session held that ran out (or a
// lock that could not be had at once): the statement did nothing.
bool inUse(const DbError &e);

// The text for e: kNotSaved, kNotKnown, kInUse, or otherwise for an
// ordinary failure.
QString text(const DbError &e, const QString &otherwise = kDbError);

// For a lost session (e of kind NotSent or AnswerLost) or data in use
// elsewhere (inUse(e)): shows text(e) in an error box with caption and
// returns true. After a lost answer, reload reads what the dialog shows
// from the catalog again: at once when the connection is open again
// already, else right after the next new session of db (while owner
// lives). Data in use elsewhere is read again at once, once (another
// workstation may have changed it). reload throws DbError when it could
// not read and shows no box of its own. For an ordinary failure it shows
// nothing and returns false: the caller says what it always said.
bool reportLost(const Database &db, const DbError &e, const QString &caption, const QObject *owner = nullptr,
                std::function<void()> reload = {});

} // namespace writefailure
