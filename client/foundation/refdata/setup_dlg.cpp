/*
 * Edits the site's single bx_setup row. A refresh, run on each show, reads the row into the
 * controls and remembers the texts they then show. Saving checks the unit name, writes all six
 * columns through saveSettingsRow, passes the numbering rule and notice to the session, closes the
 * dialog and logs each new value beside the remembered one. The three combo boxes are stored as
 * their indexes, not their texts.
 */
#include "setup_dlg.h"

#include "inputrules.h"
#include "settingsrow.h"

#include "client/foundation/session.h"
#include "client/foundation/textlimit.h"
#include "common/database.h"
#include "common/messenger.h"
#include "common/text.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Start entries by index: the last of the twelve months, the day box's first entry, and index 4 of
// a digit list that begins at 3.
constexpr int kMonthStart = 11;  // "十二月"
constexpr int kDayStart = 0;     // "最后一天"
constexpr int kDigitsStart = 4;  // "7位"

// A stored number as a box entry; a number outside the list leaves the box at
// its start entry.
void chooseEntry(QComboBox *box, qint64 stored, int startEntry)
{
    // The -1 fallback the refresh passes for these columns is below every index, so it also lands
    // on the start entry; a stored bk1 of 9 in the eight-entry digit list likewise shows the start
    // entry.
    box->setCurrentIndex(stored >= 0 && stored < box->count() ? int(stored) : startEntry);
}

} // namespace

QString TSETUP_DLG::ClientVersionText()
{
    return QString::fromLatin1(clientversion::kClientVersionText);
}

TSETUP_DLG::TSETUP_DLG(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setWindowTitle(QStringLiteral("基本参数设置"));
    setModal(true);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(100);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("一月"), QStringLiteral("二月"), QStringLiteral("三月"),
                         QStringLiteral("四月"), QStringLiteral("五月"), QStringLiteral("六月"),
                         QStringLiteral("七月"), QStringLiteral("八月"), QStringLiteral("九月"),
                         QStringLiteral("十月"), QStringLiteral("十一月"), QStringLiteral("十二月")});
    ComboBox1->setCurrentIndex(kMonthStart);

    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    // Entry 0 stands for the month's last day, so entry n is day n; the stored dateset is this
    // index.
    ComboBox2->addItem(QStringLiteral("最后一天"));
    for (int day = 1; day <= 31; ++day)
        ComboBox2->addItem(QStringLiteral("%1号").arg(day));
    ComboBox2->setCurrentIndex(kDayStart);

    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    // The 3 matches the hint label placed beside the box.
    refdata::restrictEdit(Edit2, refdata::kLetters, 3);

    ComboBox3 = new QComboBox(this);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    for (int digits = 3; digits <= 10; ++digits)
        ComboBox3->addItem(QStringLiteral("%1位").arg(digits));
    ComboBox3->setCurrentIndex(kDigitsStart);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("收费单位名称:"), Edit1);
    form->addRow(QStringLiteral("每年结算月份:"), ComboBox1);
    form->addRow(QStringLiteral("每月结算日期:"), ComboBox2);
    auto *numbering = new QGroupBox(QStringLiteral("自动编号规则:"), this);
    auto *numberingForm = new QFormLayout(numbering);
    auto *prefixRow = new QHBoxLayout;
    prefixRow->addWidget(Edit2);
    prefixRow->addWidget(new QLabel(QStringLiteral("(英文0-3位)"), this));
    numberingForm->addRow(QStringLiteral("用户号前缀:"), prefixRow);
    numberingForm->addRow(QStringLiteral("用户数字号位数:"), ComboBox3);
    auto *notice = new QGroupBox(QStringLiteral("水费收费通知单内容"), this);
    auto *noticeLayout = new QVBoxLayout(notice);
    noticeLayout->addWidget(Memo1);

    Btn_new = new QPushButton(QStringLiteral("刷新"), this);
    BitBtn1 = new QPushButton(QStringLiteral("保存"), this);
    BitBtn2 = new QPushButton(QStringLiteral("退出"), this);
    auto *buttons = new QHBoxLayout;
    // With no button auto-default, pressing Enter in a field of this dialog triggers none of
    // refresh, save or exit.
    for (QPushButton *b : {Btn_new, BitBtn1, BitBtn2}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    auto *main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(numbering);
    main->addWidget(notice, 1);
    main->addLayout(buttons);

    connect(Btn_new, &QPushButton::clicked, this, &TSETUP_DLG::Btn_newClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TSETUP_DLG::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TSETUP_DLG::BitBtn2Click);
}

void TSETUP_DLG::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only shows the program asks for refresh the controls; a show sent by the window system, such
    // as restoring from minimized, keeps unsaved edits.
    if (!event->spontaneous())
        FormShow();
}

void TSETUP_DLG::FormShow()
{
    Btn_newClick();
}

void TSETUP_DLG::Btn_newClick()
{
    std::optional<Row> row;
    try {
        row = m_session.db().queryOne(QStringLiteral(
            "select homename, monset, dateset, bk1, userzt, text1 from bx_setup order by sid limit 1"));
    } catch (const DbError &) {
        return; // the controls keep what they show
    }
    // With no row yet the controls keep their start entries and the old texts are not set, so the
    // first save logs whatever they held before.
    if (!row)
        return;
    Edit1->setText(row->text(QStringLiteral("homename")));
    chooseEntry(ComboBox1, row->integer(QStringLiteral("monset"), -1), kMonthStart);
    chooseEntry(ComboBox2, row->integer(QStringLiteral("dateset"), -1), kDayStart);
    chooseEntry(ComboBox3, row->integer(QStringLiteral("bk1"), -1), kDigitsStart);
    Edit2->setText(row->text(QStringLiteral("userzt")));
    Memo1->setPlainText(row->raw(QStringLiteral("text1")));

    // Read back from the controls, so an out-of-range stored number is remembered as the start
    // entry the box fell back to.
    OldUnitName = Edit1->text();
    OldMonth = ComboBox1->currentText();
    OldDay = ComboBox2->currentText();
    OldPrefix = Edit2->text();
    OldDigits = ComboBox3->currentText();
    OldNotice = Memo1->toPlainText();
}

void TSETUP_DLG::BitBtn1Click()
{
    const QString unitName = text::trim(Edit1->text());
    if (unitName.isEmpty()) {
        messenger().info(QStringLiteral("错误"), QStringLiteral("请输入收费单位名称!"));
        return;
    }
    const QString prefix = text::trim(Edit2->text());
    // Unlike the name and prefix, the notice is kept untrimmed.
    const QString notice = Memo1->toPlainText();
    try {
        // Values pair with columns by position; monset, dateset and bk1 get box indexes, so
        // December saves as 11 and the last-day entry as 0.
        refdata::saveSettingsRow(m_session.db(), QStringLiteral("bx_setup"), QStringLiteral("sid"),
                                 {QStringLiteral("homename"), QStringLiteral("monset"), QStringLiteral("dateset"),
                                  QStringLiteral("userzt"), QStringLiteral("bk1"), QStringLiteral("text1")},
                                 {unitName, ComboBox1->currentIndex(), ComboBox2->currentIndex(), prefix,
                                  ComboBox3->currentIndex(), notice});
    } catch (const DbError &e) {
        // A notice beyond the catalog's limit is refused with its own text.
        const auto limit = textlimit::refusal(e);
        messenger().show(QStringLiteral("错误"), Messenger::Icon::None, limit.value_or(QStringLiteral("保存失败!")),
                         Messenger::Ok, Messenger::Ok);
        return;
    }

    // The running main window takes the numbering rule and the notice at
    // once; the unit name reaches it at the next login.
    m_session.UserNumDigits = ComboBox3->currentIndex() + 3;
    m_session.UserNumPrefix = Edit2->text();
    m_session.NoticeText = notice;
    // The log is written only after a save that did not throw, and the dialog is already accepted
    // by then.
    accept();

    using refdata::wasText;
    // Each line pairs a new value with the remembered one; the notice and its earlier text get
    // separate lines.
    const QString detail = refdata::newSettingsText({
        QStringLiteral("单位名称:") + unitName + wasText(OldUnitName),
        QStringLiteral("结算月份:") + ComboBox1->currentText() + wasText(OldMonth),
        QStringLiteral("结算日期:") + ComboBox2->currentText() + wasText(OldDay),
        QStringLiteral("用户前缀:") + prefix + wasText(OldPrefix),
        QStringLiteral("数字位数:") + ComboBox3->currentText() + wasText(OldDigits),
        QStringLiteral("通知内容:") + notice,
        wasText(OldNotice),
    });
    m_session.WriteLog(QStringLiteral("基本设置"), QStringLiteral("重设"), detail);
}

void TSETUP_DLG::BitBtn2Click()
{
    reject();
}
