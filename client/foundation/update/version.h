#pragma once
// Client version numbers as whole numbers of ten-thousandths (1.0201 is
// 10201), so two versions compare exactly: an equal version never looks newer.
#include <QString>
#include <optional>

namespace clientversion {

// The running client's own version.
inline constexpr int kClientVersion = 10201;
inline constexpr const char *kClientVersionText = "1.0201";

// Four decimals, as the version is shown: 10201 -> "1.0201", 11000 -> "1.1000".
QString text(int v);
// Shortest decimal form: 10201 -> "1.0201", 11000 -> "1.1", 20000 -> "2".
QString shortText(int v);
// Exact reading of a decimal text with at most four decimals ("1.1", "1.0201",
// "2", " 0.0000 "); nullopt for anything else (signs, exponents, a fifth
// decimal, more than 99999 before the point).
std::optional<int> parse(const QString &s);

} // namespace clientversion
