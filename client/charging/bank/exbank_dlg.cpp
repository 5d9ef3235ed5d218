/*
 * Lays out the export format dialog: two format choices in one group box and confirm/cancel
 * buttons. It tracks whether the choice was confirmed.
 */
#include "exbank_dlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TExBank_dlg::TExBank_dlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ExBank_dlg"));
    setWindowTitle(QStringLiteral("导出格式"));
    auto *group = new QGroupBox(QStringLiteral("请选择导出格式"));
    RadioButton1 = new QRadioButton(QStringLiteral("银行格式"));
    RadioButton2 = new QRadioButton(QStringLiteral("正常格式"));
    auto *g = new QVBoxLayout(group);
    g->addWidget(RadioButton1);
    g->addWidget(RadioButton2);
    BitBtn1 = new QPushButton(QStringLiteral("确定"));
    BitBtn2 = new QPushButton(QStringLiteral("放弃"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *v = new QVBoxLayout(this);
    v->addWidget(group);
    v->addLayout(buttons);
    setMinimumWidth(260);
    RadioButton1->setChecked(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TExBank_dlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TExBank_dlg::BitBtn2Click);
}

void TExBank_dlg::showEvent(QShowEvent *event)
{
    // Reset on each show, so closing with "放弃" or the window's close reads as unconfirmed, and the
    // bank format is preselected again.
    Confirmed = false;
    RadioButton1->setChecked(true);
    QDialog::showEvent(event);
}

void TExBank_dlg::BitBtn1Click()
{
    // Set before accept closes the dialog; "放弃" never sets it.
    Confirmed = true;
    accept();
}

void TExBank_dlg::BitBtn2Click()
{
    reject();
}
