#pragma once
// The reading pages and the meter change in the main window: the controls of
// the reading-entry and reading-sheet pages (made when the main window is),
// their list double-clicks and the sheet page's "查询", navigation code 21
// "用户更换水表", and the Excel reading sheets: 23 "批量导入抄表数据" and 25
// "生成EXCEL抄表单".
namespace shell {
class Dispatch;
}

namespace readings {

// Fills the entries into the table; called once at start-up, before the main
// window is made.
void registerPages(shell::Dispatch &dispatch);

} // namespace readings
