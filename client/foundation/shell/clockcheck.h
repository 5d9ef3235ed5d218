#pragma once
// The check of the workstation's clock against the database server's, made
// right after a login: a different date ends the program, more than two
// hours apart on the same date only warns.
#include <QDateTime>
#include <QString>

namespace shell {

struct ClockVerdict {
    enum Kind { Agree, Warn, Fatal };
    Kind kind = Agree;
    QString caption; // "严重错误" (Fatal), "注意" (Warn)
    QString text;    // the message, lines separated by "\n"
};

// Both times are compared as their "yyyy-mm-dd hh:nn:ss" texts: the dates
// (first ten characters) must be equal; the times of day, in minutes with the
// seconds dropped, may differ by 120 at most.
ClockVerdict checkClocks(const QDateTime &local, const QDateTime &server);

} // namespace shell
