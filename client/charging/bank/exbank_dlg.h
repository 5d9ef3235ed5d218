#pragma once
// TExBank_dlg "导出格式": the export button of the bank-deduction list asks
// which file to write: the bank withholding file ("银行格式", chosen on every
// show) or the plain list export ("正常格式").
#include <QDialog>

class QPushButton;
class QRadioButton;

class TExBank_dlg : public QDialog {
    Q_OBJECT
public:
    explicit TExBank_dlg(QWidget *parent = nullptr);

    // "确定" sets Confirmed and closes; "放弃" closes.
    void BitBtn1Click();
    void BitBtn2Click();

    bool Confirmed = false;
    QRadioButton *RadioButton1; // "银行格式"
    QRadioButton *RadioButton2; // "正常格式"
    QPushButton *BitBtn1, *BitBtn2;

protected:
    void showEvent(QShowEvent *event) override;
};
