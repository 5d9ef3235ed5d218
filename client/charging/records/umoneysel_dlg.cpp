/*
 * Collects the balance query's conditions: customer number, customer name and an optional balance
 * range. Each showing resets the fields through FormShow. "查询" checks the range only while it is
 * ticked, sets Confirmed and closes. filter() then hands the texts and, if ticked, the bounds to
 * the caller.
 */
#include "umoneysel_dlg.h"

#include "common/messenger.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

TUmoneySel_Dlg::TUmoneySel_Dlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UmoneySel_Dlg"));
    setWindowTitle(QStringLiteral("查询条件"));
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit;
    Edit2->setObjectName(QStringLiteral("Edit2"));
    CheckBox3 = new QCheckBox(QStringLiteral("用户余额"));
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    // Ranges first: a value set before its range would be cut to the old one.
    SpinEdit1 = new QSpinBox;
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // The lower bound spans the whole int range, so negative balances can be asked for.
    SpinEdit1->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    SpinEdit1->setValue(0);
    SpinEdit2 = new QSpinBox;
    SpinEdit2->setObjectName(QStringLiteral("SpinEdit2"));
    // Range set before value. A QSpinBox clamps its value to the range, and the default range tops
    // out below 1000.
    SpinEdit2->setRange(0, 1000000);
    SpinEdit2->setValue(1000);
    for (QSpinBox *s : {SpinEdit1, SpinEdit2}) {
        s->setAlignment(Qt::AlignRight);
        s->setMinimumWidth(110);
    }
    BitBtn1 = new QPushButton(QStringLiteral("查询"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("取消"));
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn1->setDefault(true);

    // The text fields span three columns so they line up with the whole range row beneath them.
    auto *g = new QGridLayout;
    g->addWidget(new QLabel(QStringLiteral("用户户号")), 0, 0);
    g->addWidget(Edit1, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("用户姓名")), 1, 0);
    g->addWidget(Edit2, 1, 1, 1, 3);
    g->addWidget(CheckBox3, 2, 0);
    g->addWidget(SpinEdit1, 2, 1);
    g->addWidget(new QLabel(QStringLiteral(" 至 ")), 2, 2);
    g->addWidget(SpinEdit2, 2, 3);
    auto *note = new QLabel(QStringLiteral("注：默认参数为无条件查询."));
    note->setStyleSheet(QStringLiteral("color: red"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(note);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *v = new QVBoxLayout(this);
    v->addLayout(g);
    v->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TUmoneySel_Dlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TUmoneySel_Dlg::BitBtn2Click);
}

void TUmoneySel_Dlg::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

// Restores the constructor's defaults on every showing, so an earlier query leaves nothing behind.
void TUmoneySel_Dlg::FormShow()
{
    Edit1->clear();
    Edit2->clear();
    CheckBox3->setChecked(false);
    SpinEdit1->setValue(0);
    SpinEdit2->setValue(1000);
    Confirmed = false;
}

void TUmoneySel_Dlg::BitBtn1Click()
{
    // The bounds are compared only while 用户余额 is ticked. Equal bounds pass: 500 to 500 is
    // accepted, while 500 to 400 is refused.
    if (CheckBox3->isChecked() && SpinEdit2->value() < SpinEdit1->value()) {
        messenger().error(QStringLiteral("错误"), QStringLiteral("用户余额最小值不能>最大值!"));
        return;
    }
    Confirmed = true;
    accept();
}

void TUmoneySel_Dlg::BitBtn2Click()
{
    reject();
}

// Both texts are passed even when empty. The range is set only when ticked, widened to qint64.
records::BalanceFilter TUmoneySel_Dlg::filter() const
{
    records::BalanceFilter f;
    f.usernum = Edit1->text();
    f.username = Edit2->text();
    if (CheckBox3->isChecked())
        f.range = std::make_pair(qint64(SpinEdit1->value()), qint64(SpinEdit2->value()));
    return f;
}
