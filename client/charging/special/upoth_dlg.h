#pragma once
// TUPOth_dlg: one surcharge line of special-case charging, new or changed
// (the caller sets the caption "新增附加费" or "修改附加费" and presets the
// fields, shows it modally and reads the fields when Confirmed is set).
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

class TUPOth_dlg : public QDialog {
    Q_OBJECT
public:
    explicit TUPOth_dlg(QWidget *parent = nullptr);

    // "确定": the price must be an amount of at most two decimals, else
    // "输入的[单价]错误，请检查!" and the dialog stays open.
    void BitBtn1Click();
    // "取消"
    void BitBtn2Click();

    bool Confirmed = false;
    QLineEdit *Edit1;     // name, at most 20 characters
    QComboBox *ComboBox1; // "按用水量" (0), "固定金额" (1)
    QLineEdit *Edit7;     // unit price (per m³) or amount (per bill)
    QPushButton *BitBtn1, *BitBtn2;

protected:
    void showEvent(QShowEvent *event) override;
};
