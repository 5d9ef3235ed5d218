#pragma once
// TMX_Dlg: edits the amount and invoice number of a prepayment deposit
// chosen on the records page (code 42) through up_inmoney, deletes it
// through del_inmoney, and prints its invoice. Both changes are refused
// before the call when they would take back more than the customer's
// balance as loaded (the catalog judges the balance as stored again). After
// a change the selected row and the "合计:" row of the records list are
// corrected; the catalog writes the change's operation-log row with it.
#include "client/foundation/report/reportdocument.h"
#include "common/money.h"

#include <QDialog>

#include <optional>

class QGroupBox;
class QLineEdit;
class QPushButton;
class ReportList;
class Session;

class TMX_Dlg : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Edit, Delete };

    TMX_Dlg(Session &session, ReportList &list, QWidget *parent = nullptr);

    // Loads deposit id with the customer's balance and phone: every field
    // emptied first; false, after "你选择的存款记录不存在!" or
    // "数据库异常错误!", when it cannot be read.
    bool LoadDeposit(int id);
    // "预存金额修改": amount and invoice open, "保存" and "打印发票" shown;
    // "删除本次存款记录": both closed, "删除" shown.
    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    bool loaded() const { return m_loaded; }

    // "保存"
    void BitBtn1Click();
    // "删除"
    void BitBtn3Click();
    // "打印发票"
    void BitBtn4Click();
    // "取消" (and Enter in the amount box)
    void BitBtn2Click();

    // The deposit invoice of the amount in the box; nullopt, after a message,
    // when it is no number, and when nothing is loaded.
    std::optional<report::ReportDocument> invoice() const;

    // Kept at load (the catalog logs the change from the rows themselves).
    QString OldInvoiceNumber, OldAmount;

    QGroupBox *Panel1;   // "用户原存款信息(只读)"
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit7, *Edit8;
    QLineEdit *Edit12;   // hidden: the deposit id
    QLineEdit *Edit6;    // hidden: the amount as loaded
    QGroupBox *Panel3;   // open in edit mode only
    QLineEdit *Edit13;   // "发票编号"
    QLineEdit *Edit11;   // "本次存款"
    QPushButton *BitBtn1, *BitBtn3, *BitBtn4, *BitBtn2;

private:
    void clearFields();
    int listRow() const;

    Session &m_session;
    ReportList &m_list;
    Mode m_mode = Mode::Edit;
    bool m_loaded = false;
    int m_id = 0;
};
