// The special-charging dialog offscreen: finding the customer and his unpaid
// bills, taking one into the editor, the late-fee controls, the surcharge
// lines and their editor, settling, the confirmation with its prints, the
// charge through TS_MONEY and every refusal shown, and navigation code 37.
#include "special_env.h"

#include "client/charging/special/ts_money_dlg.h"
#include "client/charging/special/ts_print_dlg.h"
#include "client/charging/special/upoth_dlg.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "tests/client/foundation/dayfield.h"
#include "tests/client/foundation/report/pdftext.h"
#include "tests/client/foundation/shell/shellfakes.h"
#include "tests/support/fakemessenger.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace specialtest;
using testsupport::checkLedger;

namespace {

// The conversion-error refusal text, shared by the settle and charge cases where a figure has more
// decimals than the catalog takes.
const QString kConvert = QStringLiteral("输入的参数转换错误，请检查修改后的数据值.");

// One fresh dialog per test, with its own clock, database binding and message recorder, so no slot
// sees another slot's bills or messages.
struct Dialog {
    // Members are destroyed in reverse order, so dlg goes before session, which the dialog was
    // built on.
    Env env;
    TestClock clock;
    QTemporaryDir dir;
    // Records every message the dialog shows, read through shown, texts() and lastText(), and
    // supplies the Yes/No replies queued in answers.
    FakeMessenger fm;
    Session session{QStringLiteral("special-session")};
    std::unique_ptr<TTSMONEY_DLG> dlg;

    Dialog()
    {
        // A fixed now of 2012-03-15 10:00 keeps the overdue test and every late fee the same on
        // each run; the session must hold the clock before the dialog reads it.
        clock.set(QDateTime(QDate(2012, 3, 15), QTime(10, 0)));
        session.setLocalClock(&clock);
        QString err;
        // The database has to be open before the dialog is built, since the dialog is constructed
        // from this session.
        if (!testsupport::openBound(session.db(), env.cat.params(), &err))
            throw DbError(err);
        session.OperatorNum = QStringLiteral("001");
        session.OperatorName = QStringLiteral("王五");
        session.UnitName = QStringLiteral("岚溪水厂");
        dlg = std::make_unique<TTSMONEY_DLG>(session);
        // FormShow puts the dialog in its just-opened state: empty panel, empty list and a
        // disabled editor.
        dlg->FormShow();
    }

    // Types the number and presses search, the same path an operator takes.
    void search(const QString &usernum)
    {
        dlg->Edit1->setText(usernum);
        dlg->BitBtn1Click();
    }

    // Finds C0001 and takes his bill.
    void take()
    {
        search(QStringLiteral("C0001"));
        dlg->ListView1->selectRow(0);
        dlg->BitBtn2Click();
    }

    // The edit of the cases: billed volume 8, the fixed line left out, the
    // late fee to 2012-03-15.
    void edit()
    {
        dlg->SpinEdit3->setValue(8);
        dlg->LV_OTHER->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        dlg->Date1->setDate(QDate(2012, 3, 15));
    }

    // Renders each surcharge line as its check mark followed by four columns, for example "+污水费 10
    // 0.8 8.00" for a checked line of 10 at 0.8 coming to 8.00.
    QStringList lineTexts() const
    {
        QStringList out;
        for (int i = 0; i < dlg->LV_OTHER->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *it = dlg->LV_OTHER->topLevelItem(i);
            out << QStringLiteral("%1%2 %3 %4 %5")
                       .arg(it->checkState(0) == Qt::Checked ? QStringLiteral("+") : QStringLiteral("-"), it->text(0),
                            it->text(1), it->text(2), it->text(3));
        }
        return out;
    }

    // Returns the water fee, surcharge, late fee and grand total in that order, matching every
    // totals comparison below.
    QStringList totals() const
    {
        return {dlg->Edit9->text(), dlg->Edit10->text(), dlg->Edit11->text(), dlg->Edit12->text()};
    }
};

// Answers the next modal dialog: fn(dialog) runs while it is shown.
template <class Dlg>
void whenShown(std::function<void(Dlg *)> fn)
{
    // A zero timer fires only once the next modal loop is running, so fn acts inside the dialog
    // that the following call opens. Any other modal is closed so a test cannot hang.
    QTimer::singleShot(0, [fn] {
        if (auto *d = qobject_cast<Dlg *>(QApplication::activeModalWidget()))
            fn(d);
        else if (auto *other = QApplication::activeModalWidget())
            other->close();
    });
}

} // namespace

// Each slot builds its own Dialog, so a failure leaves nothing behind for the next slot.
class TestSpecialDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void searchListsTheUnpaidBills();
    void searchRefusals();
    void takingABill();
    void lateFeeControls();
    void surchargeLines();
    void lineEditorRefusesWhatIsNoAmount();
    void settling();
    void invoiceNumber();
    void chargeWithTheConfirmation();
    void cancelledConfirmationKeepsTheFigures();
    void settleRefusalStopsTheCharge();
    void impossibleCutOffCharged();
    void balanceShortBeforeTheConfirmation();
    void catalogRefusalsShown();
    void storedDetailThatDoesNotParse();
    void openedByCode37();
};

void TestSpecialDialog::initTestCase()
{
    // initTestCase runs once, before every other slot.
    QNW_REQUIRE_CLUSTER();
}

void TestSpecialDialog::searchListsTheUnpaidBills()
{
    Dialog d;
    d.env.addBill(QStringLiteral("C0001"), QStringLiteral("2012-03-25"), 66);
    // The padded number checks that the search trims spaces; Edit2 shows the bare "C0001".
    d.search(QStringLiteral(" C0001 "));
    QVERIFY(d.fm.shown.isEmpty());
    QCOMPARE(d.dlg->Edit2->text(), QStringLiteral("C0001"));
    QCOMPARE(d.dlg->Edit3->text(), QStringLiteral("赵六"));
    QCOMPARE(d.dlg->Edit4->text(), QStringLiteral("WC0001"));
    QCOMPARE(d.dlg->Edit5->text(), QStringLiteral("138C0001"));
    QCOMPARE(d.dlg->Edit6->text(), QStringLiteral("幸福路C0001"));
    QCOMPARE(d.dlg->Edit16->text(), QStringLiteral("0.00"));
    QCOMPARE(d.dlg->Edit17->text(), QStringLiteral("李抄表"));
    // Both unpaid bills are listed: the seeded one and the one added just above.
    QCOMPARE(d.dlg->ListView1->count(), 2);
    const QStringList first = d.dlg->ListView1->rowCells(0);
    // Row figures for the first bill: readings 50 to 60 give 10, at 2.50 that is 25.00 water,
    // 10.00 surcharge, and a late fee of 2.50 right-padded in its column.
    QCOMPARE(first.mid(0, 9), (QStringList{"2012-02-25", "50", "60", "10", "10", "2.50", "25.00", "10.00", "    2.50"}));
    // Columns 9 to 12 carry the late-fee settings that the editor later loads.
    QCOMPARE(first.mid(9, 4), (QStringList{"1", "1", "10", "0.50"}));
    QCOMPARE(first[13], detail(QStringLiteral("2012-02-25")));
    // Column 14 holds the bill's id, which the editor copies into Edit14 when the bill is taken.
    QCOMPARE(first[14], QString::number(d.env.bills[QStringLiteral("C0001")][0]));
    // The later bill is not overdue as of today.
    QCOMPARE(d.dlg->ListView1->rowCells(1).mid(0, 9),
             (QStringList{"2012-03-25", "60", "66", "6", "6", "2.50", "15.00", "6.80", "    0.00"}));
    // Searching alone never enables the editor; only taking a bill does.
    QVERIFY(!d.dlg->EditorPanel->isEnabled());
}

void TestSpecialDialog::searchRefusals()
{
    Dialog d;
    // A first successful search fills the panel, so the next check can prove that a failed search
    // clears it.
    d.search(QStringLiteral("C0001"));
    d.search(QStringLiteral("X0009"));
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("用户户号[X0009]不存在!")});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Error);
    // The panel and the list are emptied before the refusal.
    QCOMPARE(d.dlg->Edit2->text(), QString());
    QCOMPARE(d.dlg->Edit17->text(), QString());
    QCOMPARE(d.dlg->ListView1->count(), 0);

    // Cleared so that only the next search's message is compared.
    d.fm.clear();
    d.env.addCustomer(QStringLiteral("D0001"), QStringLiteral("孙八"), QStringLiteral(""), 0);
    d.search(QStringLiteral("D0001"));
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("用户户号[D0001]没有抄表收费单!")});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(d.dlg->Edit3->text(), QStringLiteral("孙八"));
    QCOMPARE(d.dlg->ListView1->count(), 0);

    // Taking without a selected bill.
    d.fm.clear();
    d.dlg->BitBtn2Click();
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("请选择列表中的某条水费单")});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Error);
    // Settle and charge do nothing while no bill is taken.
    QVERIFY(!d.dlg->BitBtn3Click());
    d.dlg->BitBtn4Click();
    QCOMPARE(d.fm.shown.size(), 1);
}

void TestSpecialDialog::takingABill()
{
    Dialog d;
    d.take();
    QVERIFY(d.fm.shown.isEmpty());
    QVERIFY(d.dlg->EditorPanel->isEnabled());
    QCOMPARE(d.dlg->Edit13->text(), QStringLiteral("2012-02-25"));
    QCOMPARE(d.dlg->SpinEdit1->value(), 50);
    QCOMPARE(d.dlg->SpinEdit2->value(), 60);
    QCOMPARE(d.dlg->SpinEdit3->value(), 10);
    QCOMPARE(d.dlg->Edit7->text(), QStringLiteral("2.50"));
    QVERIFY(d.dlg->CheckBox1->isChecked());
    QCOMPARE(d.dlg->ComboBox1->currentIndex(), 1);
    // Index 1 of ComboBox1 is the fixed-amount mode, and the label follows the mode.
    QCOMPARE(d.dlg->RateLabel->text(), QStringLiteral("固定金额              元(/天)"));
    QCOMPARE(d.dlg->Edit8->text(), QStringLiteral("0.50"));
    QCOMPARE(d.dlg->ComboBox2->currentText(), QStringLiteral("10"));
    // 25.00 water + 10.00 surcharge + 2.50 late fee = 37.50.
    QCOMPARE(d.totals(), (QStringList{"25.00", "10.00", "2.50", "37.50"}));
    QCOMPARE(d.dlg->Edit14->text(), QString::number(d.env.bills[QStringLiteral("C0001")][0]));
    // Both stored surcharge lines come in checked: the by-volume line at 10×0.8 and the fixed line
    // at 1×2.
    QCOMPARE(d.lineTexts(), (QStringList{"+污水费 10 0.8 8.00", "+表租 1 2 2.00"}));
    QCOMPARE(d.dlg->ComboBox3->currentText(), QStringLiteral("现金缴费"));
    QVERIFY(d.dlg->Edit15->isReadOnly());
    // The show resets everything.
    d.dlg->FormShow();
    QVERIFY(!d.dlg->EditorPanel->isEnabled());
    QCOMPARE(d.dlg->ListView1->count(), 0);
    QCOMPARE(d.dlg->Edit2->text(), QString());
    QCOMPARE(d.totals(), (QStringList{"", "", "", ""}));
    QCOMPARE(d.dlg->LV_OTHER->topLevelItemCount(), 0);
    QCOMPARE(d.dlg->SpinEdit2->value(), 0);
    QCOMPARE(d.dlg->ComboBox2->currentText(), QStringLiteral("1"));
    QVERIFY(!d.dlg->CheckBox1->isChecked());
    QCOMPARE(d.dlg->Date1->date(), QDate(2012, 3, 15));
}

void TestSpecialDialog::lateFeeControls()
{
    Dialog d;
    // Turning the customer's late-fee settings off in the catalog makes the take load an unchecked
    // box and the per-mille mode.
    d.env.cat.owner().exec(QStringLiteral("update wa_wnum set zisuse = 0, ztype = 0 where usernum = 'C0001'"));
    d.take();
    QVERIFY(!d.dlg->CheckBox1->isChecked());
    QCOMPARE(d.dlg->RateLabel->text(), QStringLiteral("利率设置              ‰(/天)"));
    for (QWidget *w : {static_cast<QWidget *>(d.dlg->ComboBox1), static_cast<QWidget *>(d.dlg->Edit8),
                       static_cast<QWidget *>(d.dlg->ComboBox2)})
        QVERIFY(!w->isEnabled());
    // With the late fee off the field reads a bare "0", not "0.00".
    QCOMPARE(d.dlg->Edit11->text(), QStringLiteral("0"));
    d.dlg->CheckBox1->setChecked(true);
    for (QWidget *w : {static_cast<QWidget *>(d.dlg->ComboBox1), static_cast<QWidget *>(d.dlg->Edit8),
                       static_cast<QWidget *>(d.dlg->ComboBox2)})
        QVERIFY(w->isEnabled());
    // Index 2 switches the label to the monthly mode.
    d.dlg->ComboBox1->setCurrentIndex(2);
    QCOMPARE(d.dlg->RateLabel->text(), QStringLiteral("按月收取              元(/月)"));
    d.dlg->CheckBox1->setChecked(false);
    QVERIFY(!d.dlg->Edit8->isEnabled());
    // Off: the late fee is "0" and the total water fee + surcharge.
    QVERIFY(d.dlg->BitBtn3Click());
    QCOMPARE(d.totals(), (QStringList{"25.00", "10.00", "0", "35.00"}));
}

void TestSpecialDialog::surchargeLines()
{
    Dialog d;
    d.take();
    // "新增": a fixed line.
    whenShown<TUPOth_dlg>([](TUPOth_dlg *u) {
        QCOMPARE(u->windowTitle(), QStringLiteral("新增附加费"));
        QCOMPARE(u->Edit1->text(), QString());
        QCOMPARE(u->ComboBox1->currentText(), QStringLiteral("按用水量"));
        QCOMPARE(u->Edit7->text(), QString());
        u->Edit1->setText(QStringLiteral("水资源费"));
        u->ComboBox1->setCurrentIndex(1);
        u->Edit7->setText(QStringLiteral("3"));
        u->BitBtn1->click();
    });
    d.dlg->BtnLineAddClick();
    // The new fixed line lands at the end, checked, as 1×3 = 3.00.
    QCOMPARE(d.lineTexts(), (QStringList{"+污水费 10 0.8 8.00", "+表租 1 2 2.00", "+水资源费 1 3 3.00"}));
    // None of the line buttons changes the totals; settling does.
    QCOMPARE(d.dlg->Edit10->text(), QStringLiteral("10.00"));

    // "修改": the fixed line turned by volume.
    d.dlg->LV_OTHER->setCurrentItem(d.dlg->LV_OTHER->topLevelItem(2));
    // The editor opens on the current item with its stored name, mode and price.
    whenShown<TUPOth_dlg>([](TUPOth_dlg *u) {
        QCOMPARE(u->windowTitle(), QStringLiteral("修改附加费"));
        QCOMPARE(u->Edit1->text(), QStringLiteral("水资源费"));
        QCOMPARE(u->ComboBox1->currentIndex(), 1);
        QCOMPARE(u->Edit7->text(), QStringLiteral("3"));
        u->ComboBox1->setCurrentIndex(0);
        u->Edit7->setText(QStringLiteral("0.25"));
        u->BitBtn1->click();
    });
    d.dlg->BtnLineEditClick();
    // Switched to by-volume, the line takes the current volume 10: 10×0.25 = 2.50.
    QCOMPARE(d.lineTexts()[2], QStringLiteral("+水资源费 10 0.25 2.50"));
    // A by-volume line turned fixed: quantity 1, amount the price, and it
    // stays fixed when the volume changes.
    d.dlg->LV_OTHER->setCurrentItem(d.dlg->LV_OTHER->topLevelItem(0));
    // Only the mode changes here, so the price 0.8 carries over as the fixed amount.
    whenShown<TUPOth_dlg>([](TUPOth_dlg *u) {
        u->ComboBox1->setCurrentIndex(1);
        u->BitBtn1->click();
    });
    d.dlg->BtnLineEditClick();
    QCOMPARE(d.lineTexts()[0], QStringLiteral("+污水费 1 0.8 0.80"));
    // Cancelling the editor changes nothing.
    whenShown<TUPOth_dlg>([](TUPOth_dlg *u) {
        u->Edit7->setText(QStringLiteral("9"));
        u->BitBtn2->click();
    });
    // BitBtn2 leaves the line as it was, so the 9 typed is dropped.
    d.dlg->BtnLineEditClick();
    QCOMPARE(d.lineTexts()[0], QStringLiteral("+污水费 1 0.8 0.80"));

    // Settling at volume 4 rescales only by-volume lines: the water-resource line becomes 4×0.25 =
    // 1.00, and the fixed 0.80 and 2.00 stay. 0.80 + 2.00 + 1.00 = 3.80.
    d.dlg->SpinEdit3->setValue(4);
    QVERIFY(d.dlg->BitBtn3Click());
    QCOMPARE(d.lineTexts(), (QStringList{"+污水费 1 0.8 0.80", "+表租 1 2 2.00", "+水资源费 4 0.25 1.00"}));
    QCOMPARE(d.dlg->Edit10->text(), QStringLiteral("3.80"));

    // "删除" asks; No keeps the line, Yes removes it at once.
    d.dlg->LV_OTHER->setCurrentItem(d.dlg->LV_OTHER->topLevelItem(1));
    // The messenger answers the delete question from this queue.
    d.fm.answers = {Messenger::No};
    d.dlg->BtnLineDeleteClick();
    QCOMPARE(d.fm.lastText(), QStringLiteral("你确定要删除[表租]吗?"));
    QCOMPARE(d.fm.shown.last().caption, QStringLiteral("提示"));
    QCOMPARE(d.dlg->LV_OTHER->topLevelItemCount(), 3);
    d.fm.answers = {Messenger::Yes};
    d.dlg->BtnLineDeleteClick();
    QCOMPARE(d.lineTexts(), (QStringList{"+污水费 1 0.8 0.80", "+水资源费 4 0.25 1.00"}));
    // The deletion does not resettle, so Edit10 still shows 3.80 although the 2.00 line is gone.
    QCOMPARE(d.dlg->Edit10->text(), QStringLiteral("3.80"));

    // An unchecked line stays but counts nowhere; "全选" checks every line.
    d.dlg->LV_OTHER->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    // With the 0.80 line unchecked, only 1.00 remains.
    QVERIFY(d.dlg->BitBtn3Click());
    QCOMPARE(d.dlg->Edit10->text(), QStringLiteral("1.00"));
    QString xml;
    // The XML holds only the checked line, so unchecked lines are left out of what is saved.
    d.dlg->BuildSurchargeXml(xml);
    QCOMPARE(xml, tariff::surchargeXmlBlock(QStringLiteral("0"), QStringLiteral("2012-02-25"),
                                            QStringLiteral("水资源费"), QStringLiteral("0.25")));
    // Checking all lines brings back the 0.80: 0.80 + 1.00 = 1.80.
    d.dlg->BtnLineAllClick();
    QVERIFY(d.dlg->BitBtn3Click());
    QCOMPARE(d.dlg->Edit10->text(), QStringLiteral("1.80"));
}

void TestSpecialDialog::lineEditorRefusesWhatIsNoAmount()
{
    Dialog d;
    d.take();
    // Read inside the callback, because after BitBtn2 the editor is closed and no longer shows the
    // refusal state.
    bool stayedOpen = false;
    whenShown<TUPOth_dlg>([&d, &stayedOpen](TUPOth_dlg *u) {
        u->Edit1->setText(QStringLiteral("水资源费"));
        u->Edit7->setText(QStringLiteral("0.255"));
        u->BitBtn1->click();
        // A price with three decimals is refused by OK, leaving the editor visible and Confirmed
        // false.
        stayedOpen = u->isVisible() && !u->Confirmed;
        QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("输入的[单价]错误，请检查!")});
        QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Error);
        u->BitBtn2->click();
    });
    d.dlg->BtnLineAddClick();
    QVERIFY(stayedOpen);
    // The cancelled add leaves only the two loaded lines.
    QCOMPARE(d.dlg->LV_OTHER->topLevelItemCount(), 2);
}

void TestSpecialDialog::settling()
{
    Dialog d;
    d.take();
    d.edit();
    // Volume 8: 8×2.50 = 20.00 water and 8×0.8 = 6.40 sewage. The unchecked 2.00 line does not
    // count, so 20.00 + 6.40 + 2.50 = 28.90.
    QVERIFY(d.dlg->BitBtn3Click());
    QCOMPARE(d.totals(), (QStringList{"20.00", "6.40", "2.50", "28.90"}));
    QCOMPARE(d.lineTexts(), (QStringList{"+污水费 8 0.8 6.40", "-表租 1 2 2.00"}));
    // Moving the cut-off day changes only the late fee and the total.
    d.dlg->Date1->setDate(QDate(2012, 3, 20));
    QVERIFY(d.dlg->BitBtn3Click());
    QCOMPARE(d.totals(), (QStringList{"20.00", "6.40", "5.00", "31.40"}));
    // A unit price the catalog cannot hold is refused and changes nothing.
    d.dlg->Edit7->setText(QStringLiteral("2.505"));
    d.dlg->SpinEdit3->setValue(9);
    QVERIFY(!d.dlg->BitBtn3Click());
    QCOMPARE(d.fm.texts(), QStringList{kConvert});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Error);
    QCOMPARE(d.totals(), (QStringList{"20.00", "6.40", "5.00", "31.40"}));
    QCOMPARE(d.lineTexts()[0], QStringLiteral("+污水费 8 0.8 6.40"));
}

void TestSpecialDialog::invoiceNumber()
{
    Dialog d;
    d.take();
    QVERIFY(d.dlg->Edit15->isReadOnly());
    // Ticking CheckBox2 unlocks the invoice number for typing.
    d.dlg->CheckBox2->setChecked(true);
    QVERIFY(!d.dlg->Edit15->isReadOnly());
    QTest::keyClicks(d.dlg->Edit15, QStringLiteral("00012345"));
    QCOMPARE(d.dlg->Edit15->text(), QStringLiteral("00012345"));
    QVERIFY(d.dlg->BitBtn3Click());
    QCOMPARE(d.dlg->Edit15->text(), QStringLiteral("00012345"));
    d.dlg->CheckBox2->setChecked(false);
    QVERIFY(d.dlg->Edit15->isReadOnly());
    // Unticking and settling clears the typed number.
    QVERIFY(d.dlg->BitBtn3Click());
    QCOMPARE(d.dlg->Edit15->text(), QString());
    // The unit price and rate take digits and the point only.
    d.dlg->Edit7->clear();
    // Letters, the minus sign and the quote are dropped as typed, so "a3-.5'" becomes "3.5".
    QTest::keyClicks(d.dlg->Edit7, QStringLiteral("a3-.5'"));
    QCOMPARE(d.dlg->Edit7->text(), QStringLiteral("3.5"));
}

void TestSpecialDialog::chargeWithTheConfirmation()
{
    Dialog d;
    // Prints made while this lives are written into the temporary directory and collected in
    // capture.files, in print order.
    report::CaptureOutput capture(d.dir.path());
    d.take();
    d.edit();
    // Index 2 is stored as type0 = 2 and printed on the receipt as the payment method.
    d.dlg->ComboBox3->setCurrentIndex(2);
    QStringList row;
    QString words;
    whenShown<TTS_PrintDlg>([&](TTS_PrintDlg *p) {
        QCOMPARE(p->windowTitle(), QStringLiteral("特殊情况收费清单"));
        row = p->ListView1->rowCells(0);
        // The amount in words comes from the invoice's MONEYSS variable, or is empty if it is
        // absent.
        words = p->invoice().variables().value(QStringLiteral("MONEYSS")).value_or(QString());
        p->BitBtn1->click(); // invoice
        p->BitBtn2->click(); // receipt
        p->BitBtn3->click(); // confirm
    });
    d.dlg->BitBtn4Click();
    // The confirmation row repeats the settled bill: volume 8, 20.00, 6.40, 2.50 and 28.90.
    QCOMPARE(row, (QStringList{"2012-02-25", "50", "60", "10", "8", "2.50", "20.00", "6.40", "2.50", "28.90"}));
    QCOMPARE(words, QStringLiteral("贰拾捌元玖角(28.90元)"));

    // Charged, then the customer searched again: no bill left.
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("用户户号[C0001]没有抄表收费单!")});
    QCOMPARE(d.dlg->Edit1->text(), QStringLiteral("C0001"));
    QCOMPARE(d.dlg->Edit2->text(), QStringLiteral("C0001"));
    QVERIFY(!d.dlg->EditorPanel->isEnabled());
    QCOMPARE(d.dlg->ListView1->count(), 0);
    const auto m = d.env.cat.owner().queryOne(QStringLiteral(
        "select ys_money::text as due, all_money::text as got, znjdate, type0, man, mnum, wa_num from wa_mx"));
    QVERIFY(m);
    QCOMPARE(m->text(QStringLiteral("due")), QStringLiteral("28.90"));
    QCOMPARE(m->text(QStringLiteral("got")), QStringLiteral("28.90"));
    QCOMPARE(m->text(QStringLiteral("znjdate")), kAsOf);
    QCOMPARE(m->integer(QStringLiteral("type0")), 2);
    QCOMPARE(m->text(QStringLiteral("man")), QStringLiteral("王五"));
    QCOMPARE(m->text(QStringLiteral("mnum")), QStringLiteral("001"));
    // wa_num stores the edited volume 8, not the billed 10, and the detail row below carries the
    // 6.40 surcharge.
    QCOMPARE(m->integer(QStringLiteral("wa_num")), 8);
    QCOMPARE(d.env.count(QStringLiteral("select count(*) as n from wa_kkva where sz_num = 8 and oth_money = 6.40")), 1);

    // The two prints, with their figures.
    QCOMPARE(capture.files.size(), 2);
    // Text checks run only when a PDF-to-text tool is present; the file count above is checked
    // either way.
    if (testsupport::havePdfToText()) {
        const QString invoice = testsupport::pdfText(capture.files[0]);
        for (const QString &t : {QStringLiteral("开票单位:岚溪水厂"), QStringLiteral("户号:C0001"),
                                 QStringLiteral("贰拾捌元玖角(28.90元)"), QStringLiteral("收款人:王五"),
                                 QStringLiteral("￥28.90"), QStringLiteral("自来水费")})
            QVERIFY2(invoice.contains(t), qPrintable(t + QStringLiteral(" in\n") + invoice));
        const QString receipt = testsupport::pdfText(capture.files[1]);
        for (const QString &t : {QStringLiteral("岚溪水厂收款收据"), QStringLiteral("姓名:赵六(户号:C0001 )"),
                                 QStringLiteral("缴费方式:银行代扣"), QStringLiteral("2012-01"),
                                 QStringLiteral("2012-02"), QStringLiteral("合计：贰拾捌元玖角"),
                                 QStringLiteral("抄表员:李抄表"), QStringLiteral("28.90")})
            QVERIFY2(receipt.contains(t), qPrintable(t + QStringLiteral(" in\n") + receipt));
    }
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestSpecialDialog::cancelledConfirmationKeepsTheFigures()
{
    Dialog d;
    d.take();
    d.edit();
    // BitBtn4 on the confirmation cancels; no message, no record, and the editor keeps volume 8
    // and its totals.
    whenShown<TTS_PrintDlg>([](TTS_PrintDlg *p) { p->BitBtn4->click(); });
    d.dlg->BitBtn4Click();
    QVERIFY(d.fm.shown.isEmpty());
    QVERIFY(d.dlg->EditorPanel->isEnabled());
    QCOMPARE(d.totals(), (QStringList{"20.00", "6.40", "2.50", "28.90"}));
    QCOMPARE(d.dlg->SpinEdit3->value(), 8);
    QCOMPARE(d.env.count(QStringLiteral("select count(*) as n from wa_mx")), 0);
}

void TestSpecialDialog::settleRefusalStopsTheCharge()
{
    Dialog d;
    d.take();
    d.edit();
    QVERIFY(d.dlg->BitBtn3Click());
    // Three decimals make the charge's own settle fail before any confirmation opens.
    d.dlg->Edit8->setText(QStringLiteral("0.505"));
    bool confirmationShown = false;
    whenShown<TTS_PrintDlg>([&confirmationShown](TTS_PrintDlg *p) {
        confirmationShown = true;
        p->BitBtn3->click();
    });
    d.dlg->BitBtn4Click();
    // Flushes the queued whenShown timer, which finds no confirmation, so it cannot fire inside a
    // later test's dialog.
    QCoreApplication::processEvents();
    QVERIFY(!confirmationShown);
    // Only the conversion message, from the settle inside the charge.
    QCOMPARE(d.fm.texts(), QStringList{kConvert});
    QCOMPARE(d.totals(), (QStringList{"20.00", "6.40", "2.50", "28.90"}));
    QCOMPARE(d.env.count(QStringLiteral("select count(*) as n from wa_mx")), 0);
}

// A cut-off day the calendar has not, typed as the operator types it, is
// neither settled nor charged: it stays on show as typed and marked, the
// figures keep the last settle, and no payment is recorded under another
// day (2026-12-32 once went in as 2026-12-03 with no late fee).
void TestSpecialDialog::impossibleCutOffCharged()
{
    Dialog d;
    d.take();
    d.edit();
    QVERIFY(d.dlg->BitBtn3Click());
    const QStringList settled = d.totals();
    QCOMPARE(settled, (QStringList{"20.00", "6.40", "2.50", "28.90"}));
    bool confirmationShown = false;
    // Each impossible day is refused twice, once by the settle and once by the charge, hence two
    // identical messages per round.
    for (const QString &digits : dayfield::kImpossibleDays) {
        d.fm.clear();
        // Types the digits into the date field keystroke by keystroke, as an operator would.
        dayfield::type(d.dlg->Date1, digits);
        QVERIFY(d.dlg->Date1->isWrong());
        QVERIFY(!d.dlg->BitBtn3Click());
        whenShown<TTS_PrintDlg>([&confirmationShown](TTS_PrintDlg *p) {
            confirmationShown = true;
            p->BitBtn3->click();
        });
        d.dlg->BitBtn4Click();
        QCoreApplication::processEvents();
        QVERIFY(!confirmationShown);
        QCOMPARE(d.fm.texts(), (QStringList{QStringLiteral("滞纳金截止日期不正确!"),
                                            QStringLiteral("滞纳金截止日期不正确!")}));
        QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Error);
        // The field keeps showing the impossible day as typed rather than a corrected one.
        QCOMPARE(d.dlg->Date1->text(), dayfield::dayText(digits));
        QCOMPARE(d.totals(), settled);
    }
    QCOMPARE(d.env.count(QStringLiteral("select count(*) as n from wa_mx")), 0);
    QCOMPARE(d.env.count(QStringLiteral("select count(*) as n from wa_kkva")), 0);
    // A real day typed is the day the late fee runs to, and the one stored.
    d.fm.clear();
    // A valid typed day must reach both the late fee and the record: 2012-03-20 gives 5.00, as in
    // settling.
    dayfield::type(d.dlg->Date1, QStringLiteral("20120320"));
    whenShown<TTS_PrintDlg>([](TTS_PrintDlg *p) { p->BitBtn3->click(); });
    d.dlg->BitBtn4Click();
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("用户户号[C0001]没有抄表收费单!")});
    const auto m = d.env.cat.owner().queryOne(QStringLiteral("select znjdate, znj_money::text as znj from wa_mx"));
    QVERIFY(m);
    QCOMPARE(m->text(QStringLiteral("znjdate")), QStringLiteral("2012-03-20"));
    QCOMPARE(m->text(QStringLiteral("znj")), QStringLiteral("5.00"));
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestSpecialDialog::balanceShortBeforeTheConfirmation()
{
    Dialog d;
    // A 20.00 deposit is short of the 28.90 due when paying from the balance (index 1).
    testsupport::seed::addDeposit(d.env.cat.owner(), QStringLiteral("C0001"), Money::fromYuan(20));
    d.take();
    d.edit();
    d.dlg->ComboBox3->setCurrentIndex(1);
    bool confirmationShown = false;
    whenShown<TTS_PrintDlg>([&confirmationShown](TTS_PrintDlg *p) {
        confirmationShown = true;
        p->BitBtn4->click();
    });
    d.dlg->BitBtn4Click();
    QCoreApplication::processEvents();
    // The balance check happens before the confirmation, so it never opens.
    QVERIFY(!confirmationShown);
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("用户可用的余额[20.00元]不足以支付应收款[28.90元]")});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Error);

    // A balance equal to the total passes and is deducted.
    d.fm.clear();
    // 20.00 + 8.90 = 28.90 equals the total exactly, and an equal balance is accepted.
    testsupport::seed::addDeposit(d.env.cat.owner(), QStringLiteral("C0001"), Money::fromFen(890));
    // Taken and edited again so the dialog reads the new balance from a fresh search.
    d.take();
    d.edit();
    d.dlg->ComboBox3->setCurrentIndex(1);
    whenShown<TTS_PrintDlg>([](TTS_PrintDlg *p) { p->BitBtn3->click(); });
    d.dlg->BitBtn4Click();
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("用户户号[C0001]没有抄表收费单!")});
    // The balance shown after the automatic re-search is 28.90 − 28.90 = 0.00.
    QCOMPARE(d.dlg->Edit16->text(), QStringLiteral("0.00"));
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestSpecialDialog::catalogRefusalsShown()
{
    Dialog d;
    Database &o = d.env.cat.owner();
    testsupport::seed::addDeposit(o, QStringLiteral("C0001"), Money::fromYuan(50));
    d.take();
    d.edit();
    d.dlg->ComboBox3->setCurrentIndex(1);
    // The balance went after the search: the catalog refuses, the editor
    // keeps its figures for another try.
    testsupport::seed::refundBalance(o, QStringLiteral("C0001"));
    whenShown<TTS_PrintDlg>([](TTS_PrintDlg *p) { p->BitBtn3->click(); });
    d.dlg->BitBtn4Click();
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("用户余额已变化,请重新查询!")});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(d.fm.shown[0].icon, Messenger::Icon::Error);
    QVERIFY(d.dlg->EditorPanel->isEnabled());
    QCOMPARE(d.totals(), (QStringList{"20.00", "6.40", "2.50", "28.90"}));
    QCOMPARE(d.env.count(QStringLiteral("select count(*) as n from wa_mx")), 0);

    // The bill paid elsewhere meanwhile.
    d.fm.clear();
    // Index 0 leaves the balance out, so the next refusal comes only from the bill being already
    // paid.
    d.dlg->ComboBox3->setCurrentIndex(0);
    testsupport::seed::payUnpaidBills(o, QStringLiteral("C0001"));
    whenShown<TTS_PrintDlg>([](TTS_PrintDlg *p) { p->BitBtn3->click(); });
    d.dlg->BitBtn4Click();
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("该水费单已收费或不存在")});
    // The one row is the seeded payment; the refused charge adds none.
    QCOMPARE(d.env.count(QStringLiteral("select count(*) as n from wa_mx")), 1);

    // A database failure.
    d.fm.clear();
    // Revoking execute on ts_money from the test role named by QNW_TEST_ROLE makes the call itself
    // fail, and that failure is shown as the generic database error.
    o.exec(QStringLiteral("revoke execute on function ts_money(text, text, text, text, text, text, text, text, "
                          "text, text, text, text, text, text, text, text, text, text, text, text, text, text, text, "
                          "text, text, text) from %1").arg(QString::fromLocal8Bit(qgetenv("QNW_TEST_ROLE"))));
    whenShown<TTS_PrintDlg>([](TTS_PrintDlg *p) { p->BitBtn3->click(); });
    d.dlg->BitBtn4Click();
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("数据库异常错误!")});
    QVERIFY(d.dlg->EditorPanel->isEnabled());
    QVERIFY(checkLedger(d.env.cat.db()));
}

void TestSpecialDialog::storedDetailThatDoesNotParse()
{
    Dialog d;
    // The detail has no closing tag, so parsing the surcharge lines fails when the bill is taken.
    d.env.cat.owner().exec(
        QStringLiteral("update wa_wnum set xml = '<watch types=\"0\"><money>0.8</money>' where usernum = 'C0001'"));
    d.take();
    QCOMPARE(d.fm.texts(), QStringList{QStringLiteral("附加费明细格式错误!")});
    QCOMPARE(d.fm.shown[0].caption, QStringLiteral("错误"));
    QVERIFY(!d.dlg->EditorPanel->isEnabled());
    QCOMPARE(d.totals(), (QStringList{"", "", "", ""}));
    // With no bill taken the charge does nothing: the message count stays 1 and no record is
    // written.
    d.dlg->BitBtn4Click();
    QCOMPARE(d.fm.shown.size(), 1);
    QCOMPARE(d.env.count(QStringLiteral("select count(*) as n from wa_mx")), 0);
}

void TestSpecialDialog::openedByCode37()
{
    // Clearing the registry means code 37 can only come from registerSpecialCharging.
    shell::dispatch().clear();
    registerSpecialCharging(shell::dispatch());
    QVERIFY(shell::dispatch().hasCode(37));
    Dialog d;
    shell::Services s;
    s.clock = &d.clock;
    s.programDir = d.dir.path();
    // A no-op so nothing in the form can end the test process.
    s.endProgram = [] {};
    TForm1 form(s);
    QVERIFY(testsupport::openBound(form.db(), d.env.cat.params()));
    QString shown;
    // Reads the modal's title and presses BitBtn5 to close it, which lets runCode return.
    QTimer::singleShot(0, [&shown] {
        if (auto *dlg = qobject_cast<TTSMONEY_DLG *>(QApplication::activeModalWidget())) {
            shown = dlg->windowTitle();
            dlg->BitBtn5->click();
        }
    });
    // The context names the menu entry; the dialog's own title is the longer one checked below.
    QVERIFY(shell::dispatch().runCode(37, form.context(37, QStringLiteral("特殊情况收费"))));
    QCOMPARE(shown, QStringLiteral("特殊情况收费(每次只能收取一条水费单的费用)"));
}

QTEST_MAIN(TestSpecialDialog)
#include "test_special_dialog.moc"
