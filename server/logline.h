#pragma once
// The login server's log: one line per event, on standard error (which
// scripts/run appends to var/tapserver.log) unless a sink takes the lines.
// Much of what a line says comes from outside: a login datagram's name, the
// sender's address, the database's own words. Every line is written with its
// control characters escaped, so no text can end a line early, start one of
// its own or hide part of one.
#include <QString>

#include <functional>

namespace logline {

// text as one line: a backslash as "\\"; line feed, carriage return and tab
// as "\n", "\r" and "\t"; every other control character (U+0000 to U+001F,
// U+007F to U+009F) as "\xNN"; the line and paragraph separators and the
// marks that turn the direction of text (U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069) as "\uNNNN". Everything else, Chinese text and the
// ideographic space too, stays as it is.
QString escaped(const QString &text);

// Writes line, escaped, to sink; to standard error with an end of line when
// sink is empty.
void write(const QString &line, const std::function<void(const QString &)> &sink = {});

} // namespace logline
