#pragma once
// Print and workbook export of the log viewer's list.
class TRZ_Dlg;

namespace logview {

// "打印": the list as the report "[unit name] 日志信息" (A4 landscape), shown
// in the preview. Failures are swallowed.
void printLogList(TRZ_Dlg &dlg);
// "导出": the list to a workbook the operator names.
void exportLogList(TRZ_Dlg &dlg);

} // namespace logview
