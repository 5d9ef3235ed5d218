#pragma once
// Operators and their rights: table bx_manager, dialog TManager_dlg, a member
// of the reference-list family with a password pair and the right boxes.
#include "reflist_dlg.h"

#include <array>

class QCheckBox;
class QLineEdit;

namespace refdata {

// Right N opens one function of the client; rights 28 to 50 have no box and
// are always stored false.
struct RightInfo {
    int number;
    const char *caption; // the check box's text
    const char *group;   // the group box it sits in
};
// The 27 rights in the order of their boxes, group by group.
const std::array<RightInfo, 27> &rightBoxes();
inline constexpr int kRightBoxes = 27;
inline constexpr int kRightFlags = 50;
// The right that opens the administrator functions, this dialog among them.
inline constexpr int kAdministratorRight = 23;
// A delete refused because no other operator holds right 23.
extern const QString kLastAdministrator;

ListDescriptor managerList();

} // namespace refdata

class TManager_dlg : public TRefList_Dlg {
    Q_OBJECT
public:
    explicit TManager_dlg(Session &session, QWidget *parent = nullptr);

    QLineEdit *Edit1; // "管理人员工号"
    QLineEdit *Edit2; // "管理人员姓名"
    QLineEdit *Edit3; // "职务名称"
    QLineEdit *Edit4; // "登陆密码"
    QLineEdit *Edit5; // "确认密码"
    // CheckBox(n) is right n's box, n from 1 to 27.
    QCheckBox *CheckBox(int n) const;
};
