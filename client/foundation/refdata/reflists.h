#pragma once
// The four reference lists: streets, meter readers, water price classes and
// surcharges. Each is the family dialog with its own descriptor.
#include "reflist_dlg.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace refdata {
ListDescriptor streetList();
ListDescriptor workerList();
ListDescriptor typeList();
ListDescriptor otherList();
} // namespace refdata

// Streets, table bx_street.
class TStreet_Dlg : public TRefList_Dlg {
    Q_OBJECT
public:
    explicit TStreet_Dlg(Session &session, QWidget *parent = nullptr);
    QLineEdit *Edit1; // "街道名称 "
};

// Meter readers, table bx_worker.
class TWorker_Dlg : public TRefList_Dlg {
    Q_OBJECT
public:
    explicit TWorker_Dlg(Session &session, QWidget *parent = nullptr);
    QLineEdit *Edit2; // "抄表员工号"
    QLineEdit *Edit1; // "抄表员姓名"
};

// Water price classes, table bx_type.
class TTYPE_Dlg : public TRefList_Dlg {
    Q_OBJECT
public:
    explicit TTYPE_Dlg(Session &session, QWidget *parent = nullptr);
    QLineEdit *Edit1;      // "类别名称"
    QLineEdit *Edit2;      // "价格(元)"
    QSpinBox *SpinEdit3;   // "水损(方)"
    QPlainTextEdit *Memo1; // "备注"
};

// Surcharges, table bx_other.
class Tother_Dlg : public TRefList_Dlg {
    Q_OBJECT
public:
    explicit Tother_Dlg(Session &session, QWidget *parent = nullptr);
    QLineEdit *Edit1;      // "附加费名称"
    QLineEdit *Edit2;      // "价格(元)"
    QComboBox *ComboBox1;  // "计费方式"
    QComboBox *ComboBox2;  // "当前状态"
    QPlainTextEdit *Memo1; // "备注"
};
