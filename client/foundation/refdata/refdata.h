#pragma once
// The menu entries of the reference data, the settings and the operators.
// Each shows its dialog modally; the dialog is made once per session and
// kept until the program ends (parented to the given window), so what it
// remembers between showings (the settings' old texts) lives on.
//
//   "参数设置"        "街道设置"      openStreetDialog     right 21
//                     "抄表员设置"    openWorkerDialog     right 21
//                     "水价分类设置"  openTypeDialog       right 21
//                     "附加费设置"    openOtherDialog      right 21
//                     "滞纳金设置"    openZnjDialog        right 21
//   "系统管理员功能"  "基本参数设置"  openSetupDialog      right 23
//                     "管理人员设置"  openManagerDialog    right 23
//
// An operator without the entry's right gets nothing shown, whatever the
// menu's state.
class QWidget;
class Session;

void openStreetDialog(Session &session, QWidget *parent);
void openWorkerDialog(Session &session, QWidget *parent);
void openTypeDialog(Session &session, QWidget *parent);
void openOtherDialog(Session &session, QWidget *parent);
void openZnjDialog(Session &session, QWidget *parent);
void openSetupDialog(Session &session, QWidget *parent);
void openManagerDialog(Session &session, QWidget *parent);
