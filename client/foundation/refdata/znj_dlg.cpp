/*
 * Edits the site's single bx_znj row. The kind box picks which label pair from kKinds names the
 * value and its unit, and the check box enables or disables the three rule controls. Each show
 * refreshes from the row and reapplies both. Saving checks the value as an amount, writes flag,
 * kind index, amount and day through saveSettingsRow, closes the dialog and logs each new value
 * beside the one remembered at the refresh.
 */
#include "znj_dlg.h"

#include "inputrules.h"
#include "settingsrow.h"

#include "client/foundation/session.h"
#include "common/database.h"
#include "common/messenger.h"
#include "common/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Value label and unit label of each late-fee kind (0 rate per mille per
// day, 1 yuan per day, 2 yuan per month).
struct KindTexts {
    // The kind box's entry text; its position in kKinds is the stored ztype.
    const char *item;
    const char *valueLabel;
    const char *unitLabel;
};
constexpr KindTexts kKinds[] = {
    {"按利率收取", "滞纳金利率设置", "‰(/天)"},
    {"按固定金额", "滞纳金固定金额", "元(/天)"},
    {"按月收取", "滞纳金按月收取", "元(/月)"},
};
// Must equal the number of kKinds entries: the bounds checks before every kKinds lookup and on the
// stored kind use it.
constexpr int kKindCount = 3;

} // namespace

TZNJ_Dlg::TZNJ_Dlg(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setWindowTitle(QStringLiteral("滞纳金设置"));
    setModal(true);

    CheckBox1 = new QCheckBox(QStringLiteral("启用滞纳金管理"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (const KindTexts &k : kKinds)
        ComboBox1->addItem(QString::fromUtf8(k.item));
    ComboBox1->setCurrentIndex(0);
    Label2 = new QLabel(this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Limits typing to digits and a decimal point; the amount check on save still runs on the
    // result.
    refdata::restrictEdit(Edit1, refdata::kDigitsAndPoint);
    Label4 = new QLabel(this);
    // The labels belong to the kind shown from the start.
    showKindLabels(ComboBox1->currentIndex());
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    for (int day = 1; day <= 31; ++day)
        ComboBox2->addItem(QString::number(day));
    ComboBox2->setCurrentIndex(0);

    auto *grid = new QGridLayout;
    grid->addWidget(CheckBox1, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("滞纳金计费方式 "), this), 1, 0);
    grid->addWidget(ComboBox1, 1, 1);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(Edit1, 2, 1);
    grid->addWidget(Label4, 2, 2);
    auto *daySentence = new QHBoxLayout;
    daySentence->addWidget(new QLabel(QStringLiteral("滞纳金计费日期为下个月的"), this));
    daySentence->addWidget(ComboBox2);
    daySentence->addWidget(new QLabel(QStringLiteral("号 "), this));
    daySentence->addStretch(1);

    Btn_new = new QPushButton(QStringLiteral("刷新"), this);
    BitBtn1 = new QPushButton(QStringLiteral("保存"), this);
    BitBtn2 = new QPushButton(QStringLiteral("退出"), this);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {Btn_new, BitBtn1, BitBtn2}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    auto *main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(daySentence);
    main->addLayout(buttons);

    connect(Btn_new, &QPushButton::clicked, this, &TZNJ_Dlg::Btn_newClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TZNJ_Dlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TZNJ_Dlg::BitBtn2Click);
    // Any change of kind, by the user or by a refresh, relabels the value and its unit.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TZNJ_Dlg::ComboBox1Change);
    // toggled fires only when the state changes, which is why FormShow also calls
    // UpdateRuleControls after the refresh.
    connect(CheckBox1, &QCheckBox::toggled, this, &TZNJ_Dlg::CheckBox1Click);
}

void TZNJ_Dlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Refresh only on shows the program asks for, not on ones the window system sends.
    if (!event->spontaneous())
        FormShow();
}

void TZNJ_Dlg::FormShow()
{
    Btn_newClick();
    // Whatever the refresh found (no row at all on a new catalog), the value
    // and its unit read as the kind shown.
    showKindLabels(ComboBox1->currentIndex());
    // If the refresh set the check box to the state it already had, no toggled signal came, so the
    // enabling is applied here directly.
    UpdateRuleControls();
}

void TZNJ_Dlg::showKindLabels(int kind)
{
    // A box with no current entry gives -1; the guard keeps the lookup inside kKinds and leaves
    // the labels unchanged.
    if (kind < 0 || kind >= kKindCount)
        return;
    Label2->setText(QString::fromUtf8(kKinds[kind].valueLabel));
    Label4->setText(QString::fromUtf8(kKinds[kind].unitLabel));
}

void TZNJ_Dlg::Btn_newClick()
{
    std::optional<Row> row;
    try {
        row = m_session.db().queryOne(
            QStringLiteral("select zisuse, ztype, zmoney, zdate from bx_znj order by zid limit 1"));
    } catch (const DbError &) {
        return; // the controls keep what they show
    }
    if (!row)
        return;
    CheckBox1->setChecked(row->flag(QStringLiteral("zisuse")));
    // A stored kind or day outside the lists leaves its box at the first
    // entry, and the labels follow the kind shown.
    const qint64 kind = row->integer(QStringLiteral("ztype"), -1);
    ComboBox1->setCurrentIndex(kind >= 0 && kind < kKindCount ? int(kind) : 0);
    // Setting the index it already had emits no change signal, so the labels are set here as well.
    showKindLabels(ComboBox1->currentIndex());
    Edit1->setText(row->text(QStringLiteral("zmoney")));
    const qint64 day = row->integer(QStringLiteral("zdate"), -1);
    // zdate holds the day itself, not an index: a stored 15 selects entry 14, which reads 15.
    ComboBox2->setCurrentIndex(day >= 1 && day <= 31 ? int(day - 1) : 0);

    OldKind = ComboBox1->currentText();
    OldValue = Edit1->text();
    OldDay = ComboBox2->currentText();
    OldState = CheckBox1->isChecked() ? QStringLiteral("启用") : QStringLiteral("禁用");
}

void TZNJ_Dlg::ComboBox1Change()
{
    showKindLabels(ComboBox1->currentIndex());
}

void TZNJ_Dlg::CheckBox1Click()
{
    UpdateRuleControls();
}

void TZNJ_Dlg::UpdateRuleControls()
{
    const bool on = CheckBox1->isChecked();
    ComboBox1->setEnabled(on);
    Edit1->setEnabled(on);
    ComboBox2->setEnabled(on);
}

void TZNJ_Dlg::BitBtn1Click()
{
    const QString typed = Edit1->text();
    Money value;
    // The value is checked even with late fees turned off, so an unusable value blocks saving the
    // disabled state too; error texts start with the current value label, naming the rate or
    // amount in question.
    switch (refdata::checkAmount(text::trim(typed), &value)) {
    case refdata::AmountCheck::NotNumber:
        messenger().info(QStringLiteral("错误"), Label2->text() + QStringLiteral("录入错误!"));
        return;
    case refdata::AmountCheck::TooManyDecimals:
        messenger().info(QStringLiteral("错误"), Label2->text() + QStringLiteral("录入错误,最多两位小数!"));
        return;
    case refdata::AmountCheck::Ok:
        break;
    }
    const bool on = CheckBox1->isChecked();
    // The entry text is the day number, one more than the index, so entry 14 saves 15, the same
    // form the refresh reads.
    const int day = ComboBox2->currentText().toInt();
    try {
        refdata::saveSettingsRow(m_session.db(), QStringLiteral("bx_znj"), QStringLiteral("zid"),
                                 {QStringLiteral("zisuse"), QStringLiteral("ztype"), QStringLiteral("zmoney"),
                                  QStringLiteral("zdate")},
                                 {on ? 1 : 0, ComboBox1->currentIndex(), value.toSql(), day});
    } catch (const DbError &) {
        messenger().show(QStringLiteral("错误"), Messenger::Icon::None, QStringLiteral("保存失败!"), Messenger::Ok,
                         Messenger::Ok);
        return;
    }
    accept();

    using refdata::wasText;
    // The value line logs the text as typed, before trimming, rather than the parsed amount.
    const QString detail = refdata::newSettingsText({
        QStringLiteral("计费方式:") + ComboBox1->currentText() + wasText(OldKind),
        QStringLiteral("利率/价格设置:") + typed + wasText(OldValue),
        QStringLiteral("计费日期:") + ComboBox2->currentText() + wasText(OldDay),
        (on ? QStringLiteral("状态:启用") : QStringLiteral("状态:禁用")) + wasText(OldState),
    });
    m_session.WriteLog(QStringLiteral("滞纳金设置"), QStringLiteral("重设"), detail);
}

void TZNJ_Dlg::BitBtn2Click()
{
    reject();
}
