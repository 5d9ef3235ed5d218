/*
 * Builds the small editor for one surcharge line: a name of at most 20 characters, a charge kind
 * and a price, plus "确定" and "取消". Confirmed is cleared on each showing and set only once the
 * price passes special::parseAmount, so fields read after Confirmed hold a checked price.
 */
#include "upoth_dlg.h"

#include "client/charging/special/ts_money_dlg.h"

#include "common/messenger.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TUPOth_dlg::TUPOth_dlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UPOth_dlg"));
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(20);
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("按用水量"), QStringLiteral("固定金额")});
    Edit7 = new QLineEdit;
    Edit7->setObjectName(QStringLiteral("Edit7"));
    Edit7->setAlignment(Qt::AlignRight);
    // Digits and the point only, as typed; the amount itself is checked on "确定".
    Edit7->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), Edit7));
    BitBtn1 = new QPushButton(QStringLiteral("确定"));
    BitBtn2 = new QPushButton(QStringLiteral("取消"));

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("附加费名称")), 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("计费方式")), 1, 0);
    grid->addWidget(ComboBox1, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("单价")), 2, 0);
    grid->addWidget(Edit7, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("元")), 2, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addLayout(buttons);
    setMinimumWidth(320);

    connect(BitBtn1, &QPushButton::clicked, this, &TUPOth_dlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TUPOth_dlg::BitBtn2Click);
}

void TUPOth_dlg::showEvent(QShowEvent *event)
{
    // Cleared on every showing, so a confirmation from an earlier use of the same dialog does not
    // carry over.
    Confirmed = false;
    QDialog::showEvent(event);
}

void TUPOth_dlg::BitBtn1Click()
{
    // The validator alone lets texts such as "1.234" or "1.2.3" through. This check is what
    // refuses them, and a refused price leaves Confirmed false with the typed text kept for
    // correction.
    if (!special::parseAmount(Edit7->text())) {
        messenger().error(QStringLiteral("提示"), QStringLiteral("输入的[单价]错误，请检查!"));
        return;
    }
    Confirmed = true;
    accept();
}

void TUPOth_dlg::BitBtn2Click()
{
    reject();
}
