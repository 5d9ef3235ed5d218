#pragma once
// The two readers behind workbook::readFirstSheet.
#include "workbook.h"

namespace workbook::detail {

// The first sheet of an .xlsx file held in memory.
std::optional<Sheet> readXlsx(const QByteArray &data, QString &error);
// The first sheet of a legacy .xls file.
std::optional<Sheet> readXls(const QString &path, QString &error);

} // namespace workbook::detail
