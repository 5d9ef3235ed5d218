#include "readingentry.h"
#include "pagewidgets.h"

#include "readings.h"

#include "client/foundation/dayedit.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/report/reportdocument.h"
#include "client/foundation/report/reportoutput.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/shell/form1.h"
#include "common/messenger.h"
#include "common/text.h"
#include "common/writefailure.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

const QString kDay = QStringLiteral("yyyy-MM-dd");
const QString kMonth = QStringLiteral("yyyy-MM");
const QString kDbError = QStringLiteral("数据库异常错误!");
const QString kWrongMonth = QStringLiteral("月份不正确!");

// Columns of get_notwatch and get_notwatch2, in the list's cell order.
const QStringList &listColumns()
{
    static const QStringList c{QStringLiteral("usernum"), QStringLiteral("username"), QStringLiteral("watchnum"),
                               QStringLiteral("dates"),   QStringLiteral("lastdate"), QStringLiteral("lastnum"),
                               QStringLiteral("wname"),   QStringLiteral("tel"),      QStringLiteral("homework"),
                               QStringLiteral("workerid")};
    return c;
}

// Cells of a list row.
enum Cell { cUsernum = 0, cName, cWatch, cOpened, cLastDate, cLastNum, cWorker, cTel, cHome, cWnum };

using pagewidgets::readOnlyEdit;

QSpinBox *readingSpin(const QString &name)
{
    auto *s = new QSpinBox;
    s->setObjectName(name);
    s->setRange(0, int(readings::kMaxReading));
    s->setAlignment(Qt::AlignRight);
    s->setMinimumWidth(100);
    return s;
}

using pagewidgets::button;

} // namespace

TReadingEntryPage::TReadingEntryPage(TForm1 &form) : QObject(form.TabSheets[TForm1::PageReadings]), m_form(form)
{
    setObjectName(QStringLiteral("ReadingEntryPage"));
    QWidget *page = form.TabSheets[TForm1::PageReadings];
    ListView2 = form.ListView2;
    // The reading date as typed: a day the month does not have is refused,
    // never turned into another day. The main window's picker stays hidden
    // and follows it.
    p2_Date1 = new TDayEdit;
    p2_Date1->setObjectName(QStringLiteral("p2_Date1"));
    p2_Date1->setDate(form.p2_Date1->date());
    form.p2_Date1->hide();
    connect(p2_Date1, &TDayEdit::dateChanged, this, [&form](const QDate &d) {
        if (d.isValid())
            form.p2_Date1->setDate(d);
    });

    // ---- query bar (the reading date picker moves to the entry fields)
    QHBoxLayout *top = form.TopBars[TForm1::PageReadings];
    while (QLayoutItem *item = top->takeAt(0))
        delete item;
    p2_Month = new TDayEdit(TDayEdit::Span::Month, page);
    p2_Month->setObjectName(QStringLiteral("p2_Month"));
    p2_Month->setDate(form.LocalNow().date());
    p2_ComboBox1 = new QComboBox(page);
    p2_ComboBox1->setObjectName(QStringLiteral("p2_ComboBox1"));
    p2_ComboBox1->addItems({QStringLiteral("用户户号"), QStringLiteral("用户姓名"), QStringLiteral("抄 表 员")});
    p2_Edit1 = new QLineEdit(page);
    p2_Edit1->setObjectName(QStringLiteral("p2_Edit1"));
    p2_Edit1->setMaxLength(20);
    p2_Breset = button(QStringLiteral("p2_Breset"), QStringLiteral("查询"));
    BitBtn5 = button(QStringLiteral("BitBtn5"), QStringLiteral("打印"));
    auto *title = new QLabel(QStringLiteral("未抄表用户"), page);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    top->addWidget(title);
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("月份"), page));
    top->addWidget(p2_Month);
    top->addWidget(p2_ComboBox1);
    top->addWidget(p2_Edit1);
    top->addWidget(p2_Breset);
    top->addWidget(BitBtn5);
    top->addStretch();

    // ---- entry fields
    p2_EUsernum = readOnlyEdit(QStringLiteral("p2_EUsernum"));
    p2_EName = readOnlyEdit(QStringLiteral("p2_EName"));
    p2_EWatch = readOnlyEdit(QStringLiteral("p2_EWatch"));
    p2_EWorker = readOnlyEdit(QStringLiteral("p2_EWorker"));
    p2_ELastDate = readOnlyEdit(QStringLiteral("p2_ELastDate"));
    p2_ETel = readOnlyEdit(QStringLiteral("p2_ETel"));
    p2_EHome = readOnlyEdit(QStringLiteral("p2_EHome"));
    p2_EWnum = readOnlyEdit(QStringLiteral("p2_EWnum"));
    p2_EWnum->hide();
    p2_SpinStart = readingSpin(QStringLiteral("p2_SpinStart"));
    // The start is the customer's last reading: the catalog refuses any other.
    p2_SpinStart->setReadOnly(true);
    p2_SpinStart->setButtonSymbols(QAbstractSpinBox::NoButtons);
    p2_SpinEnd = readingSpin(QStringLiteral("p2_SpinEnd"));
    p2_bsave = button(QStringLiteral("p2_bsave"), QStringLiteral("提交抄表"));
    BitBtn6 = button(QStringLiteral("BitBtn6"), QStringLiteral("导出列表"));
    auto *note = new QLabel(QStringLiteral("注:请双击列表选择用户"));
    note->setStyleSheet(QStringLiteral("color: red"));

    auto *entry = new QGroupBox(QStringLiteral("抄表录入"), page);
    auto *g = new QGridLayout(entry);
    auto label = [](const QString &t) { return new QLabel(t); };
    g->addWidget(label(QStringLiteral("用户户号")), 0, 0);
    g->addWidget(p2_EUsernum, 0, 1);
    g->addWidget(label(QStringLiteral("用户姓名")), 0, 2);
    g->addWidget(p2_EName, 0, 3);
    g->addWidget(label(QStringLiteral("水表编号")), 0, 4);
    g->addWidget(p2_EWatch, 0, 5);
    g->addWidget(label(QStringLiteral("抄 表 员")), 0, 6);
    g->addWidget(p2_EWorker, 0, 7);
    g->addWidget(label(QStringLiteral("上次抄表")), 1, 0);
    g->addWidget(p2_ELastDate, 1, 1);
    g->addWidget(label(QStringLiteral("联系电话")), 1, 2);
    g->addWidget(p2_ETel, 1, 3);
    g->addWidget(label(QStringLiteral("家庭住址")), 1, 4);
    g->addWidget(p2_EHome, 1, 5, 1, 3);
    g->addWidget(label(QStringLiteral("抄表日期")), 2, 0);
    g->addWidget(p2_Date1, 2, 1);
    g->addWidget(label(QStringLiteral("本月起方")), 2, 2);
    g->addWidget(p2_SpinStart, 2, 3);
    g->addWidget(label(QStringLiteral("本月止方")), 2, 4);
    g->addWidget(p2_SpinEnd, 2, 5);
    auto *actions = new QHBoxLayout;
    actions->addWidget(p2_bsave);
    actions->addWidget(BitBtn6);
    g->addLayout(actions, 2, 6, 1, 2);
    g->addWidget(note, 3, 0, 1, 4);
    g->addWidget(p2_EWnum, 3, 7);

    // ---- locate bar
    p2_ComboBox2 = new QComboBox(page);
    p2_ComboBox2->setObjectName(QStringLiteral("p2_ComboBox2"));
    p2_ComboBox2->addItems({QStringLiteral("用户户号"), QStringLiteral("用户姓名"), QStringLiteral("用户水表号"),
                            QStringLiteral("建档日期"), QStringLiteral("上次日期"), QStringLiteral("上次止方"),
                            QStringLiteral("抄表员"), QStringLiteral("联系电话"), QStringLiteral("家庭住址")});
    p2_Edit2 = new QLineEdit(page);
    p2_Edit2->setObjectName(QStringLiteral("p2_Edit2"));
    BitBtn4 = button(QStringLiteral("BitBtn4"), QStringLiteral("定位"));
    P2_LABEL1 = new QLabel(page);
    P2_LABEL1->setObjectName(QStringLiteral("P2_LABEL1"));
    p2_BitBtn9 = button(QStringLiteral("p2_BitBtn9"), QStringLiteral("漏抄查询"));
    auto *locate = new QHBoxLayout;
    locate->addWidget(p2_ComboBox2);
    locate->addWidget(p2_Edit2);
    locate->addWidget(BitBtn4);
    locate->addSpacing(16);
    locate->addWidget(P2_LABEL1);
    locate->addStretch();
    locate->addWidget(p2_BitBtn9);

    auto *bottom = new QWidget(page);
    auto *v = new QVBoxLayout(bottom);
    v->setContentsMargins(0, 0, 0, 0);
    v->addLayout(locate);
    v->addWidget(entry);
    form.BottomBars[TForm1::PageReadings]->addWidget(bottom, 1);

    connect(p2_Breset, &QPushButton::clicked, this, &TReadingEntryPage::p2_BresetClick);
    connect(p2_BitBtn9, &QPushButton::clicked, this, &TReadingEntryPage::p2_BitBtn9Click);
    connect(p2_bsave, &QPushButton::clicked, this, &TReadingEntryPage::p2_bsaveClick);
    connect(BitBtn4, &QPushButton::clicked, this, &TReadingEntryPage::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TReadingEntryPage::BitBtn5Click);
    connect(BitBtn6, &QPushButton::clicked, this, &TReadingEntryPage::BitBtn6Click);

    refreshCount();
}

TReadingEntryPage *TReadingEntryPage::of(TForm1 &form)
{
    return form.findChild<TReadingEntryPage *>(QStringLiteral("ReadingEntryPage"));
}

void TReadingEntryPage::fill(const QString &procedure, const QVariantList &args)
{
    ListView2->clear();
    QStringList marks;
    for (qsizetype i = 0; i < args.size(); ++i)
        marks << QStringLiteral("?");
    const QString sql = QStringLiteral("select %1 from %2(%3)")
                            .arg(listColumns().join(QStringLiteral(", ")), procedure, marks.join(u','));
    {
        ReportListBatch batch(*ListView2);
        try {
            m_form.db().each(sql, args, [&batch](const Row &r) {
                for (const QString &c : listColumns())
                    batch.cell(r.text(c));
                batch.endRow();
            });
        } catch (const DbError &) {
            batch.commit();
            refreshCount();
            messenger().error(QStringLiteral("提示"), kDbError);
            return;
        }
        batch.commit();
    }
    m_form.MonthLabel = p2_Month->date().toString(QStringLiteral("yyyy年M月"));
    clearEntry();
    refreshCount();
}

void TReadingEntryPage::p2_BresetClick()
{
    if (!acceptDay(p2_Month, kWrongMonth))
        return;
    // The reading date follows the month listed; the operator may move it after.
    p2_Date1->setDate(p2_Month->date());
    fill(QStringLiteral("get_notwatch"), {p2_Month->date().toString(kMonth), p2_ComboBox1->currentIndex(),
                                          text::trim(p2_Edit1->text())});
}

void TReadingEntryPage::p2_BitBtn9Click()
{
    if (!acceptDay(p2_Month, kWrongMonth))
        return;
    fill(QStringLiteral("get_notwatch2"), {p2_Month->date().toString(kMonth)});
}

void TReadingEntryPage::ListView2DblClick()
{
    const int row = ListView2->selectedDataRow();
    if (row < 0)
        return;
    p2_EUsernum->setText(ListView2->cell(row, cUsernum));
    p2_EName->setText(ListView2->cell(row, cName));
    p2_EWatch->setText(ListView2->cell(row, cWatch));
    p2_EWorker->setText(ListView2->cell(row, cWorker));
    p2_ELastDate->setText(ListView2->cell(row, cLastDate));
    p2_ETel->setText(ListView2->cell(row, cTel));
    p2_EHome->setText(ListView2->cell(row, cHome));
    p2_EWnum->setText(ListView2->cell(row, cWnum));
    const qint64 last = readings::parseReading(ListView2->cell(row, cLastNum)).value_or(0);
    p2_SpinStart->setValue(int(qBound<qint64>(0, last, readings::kMaxReading)));
    p2_SpinEnd->setValue(p2_SpinStart->value());
}

void TReadingEntryPage::p2_bsaveClick()
{
    Messenger &m = messenger();
    const QString usernum = p2_EUsernum->text();
    if (usernum.isEmpty()) {
        m.error(QStringLiteral("错误"), QStringLiteral("请选择用户并将资料提至抄表单!"));
        return;
    }
    const qint64 start = p2_SpinStart->value();
    const qint64 end = p2_SpinEnd->value();
    const readings::ReadingCheck check = readings::checkReadings(start, end);
    if (check.fault == readings::ReadingFault::EndBelowStart) {
        m.error(QStringLiteral("错误"), QStringLiteral("本月起方不能大于止方!"));
        return;
    }
    if (!check.ok()) {
        m.error(QStringLiteral("错误"), readings::readingFaultText(check.fault));
        return;
    }
    // A typed day the calendar does not have is refused as typed.
    if (!acceptDay(p2_Date1, QStringLiteral("抄表日期不正确!")))
        return;
    const QDate readDay = p2_Date1->date();
    if (end == start
        && !m.ask(QStringLiteral("提示"), QStringLiteral("本月起方=本月止方,你确定吗?"), Messenger::Icon::Information))
        return;
    p2_SpinEnd->setFocus();

    const QString day = readDay.toString(kDay);
    ProcResult r;
    try {
        r = m_form.db().callProc(QStringLiteral("save_watch"),
                                 {usernum, QString::number(start), QString::number(end), day, p2_EWnum->text()});
    } catch (const DbError &e) {
        m.error(QStringLiteral("提示"), writefailure::text(e, QStringLiteral("保存失败,请刷新数据!")));
        return;
    }
    if (!r.ok()) {
        m.error(QStringLiteral("提示"), r.errs);
        return;
    }
    m_form.WriteLog(readings::kLogClass, QStringLiteral("抄表录入"),
                    readings::readingLogText(usernum, p2_EName->text(), day, QString::number(start),
                                             QString::number(end)));
    for (int row = 0; row < ListView2->count(); ++row) {
        if (ListView2->caption(row) == usernum) {
            ListView2->removeRow(row);
            break;
        }
    }
    clearEntry();
    refreshCount();
}

void TReadingEntryPage::BitBtn4Click()
{
    const readings::LocateResult r = readings::locateRow(*ListView2->listModel(), p2_ComboBox2->currentIndex(),
                                                         p2_Edit2->text(), ListView2->currentRow());
    if (r.select < 0)
        return;
    ListView2->selectRow(r.select);
    ListView2->scrollTo(ListView2->listModel()->index(r.select, 0));
}

void TReadingEntryPage::BitBtn5Click()
{
    try {
        report::ListLayout l;
        l.title = QStringLiteral("[TITLEX]([MDATE])未抄表用户");
        l.footer = QStringLiteral("第 [ PAGE#] 页");
        l.columns = {
            {QStringLiteral("建档日期"), QStringLiteral("[CELL1]"), 90},
            {QStringLiteral("用户户号"), QStringLiteral("[CELL2]"), 100},
            {QStringLiteral("姓名"), QStringLiteral("[CELL3]"), 90},
            {QStringLiteral("水表编号"), QStringLiteral("[CELL4]"), 100},
            {QStringLiteral("上次抄表"), QStringLiteral("[CELL5]"), 90},
            {QStringLiteral("上次止方"), QStringLiteral("[CELL6]"), 80, Qt::AlignRight},
            {QStringLiteral("抄表员"), QStringLiteral("[CELL7]"), 80},
            {QStringLiteral("家庭住址"), QStringLiteral("[CELL8]"), 200},
            {QStringLiteral("联系电话"), QStringLiteral("[CELL9]"), 110},
        };
        l.orientation = QPageLayout::Landscape;
        report::ReportDocument doc(l, QStringLiteral("未抄表用户"));
        doc.setVariable(QStringLiteral("TITLEX"), m_form.UnitName);
        doc.setVariable(QStringLiteral("MDATE"), m_form.MonthLabel);
        // Cell1 the opening date, Cell2 the customer number, Cell3 the name,
        // Cell4 the meter, Cell5 the last reading day, Cell6 the last
        // reading, Cell7 the reader, Cell8 the address, Cell9 the phone.
        doc.setRows(std::make_shared<report::ListRows>(*ListView2->listModel(),
                                                       QList<int>{cOpened, cUsernum, cName, cWatch, cLastDate,
                                                                  cLastNum, cWorker, cHome, cTel}));
        report::show(doc);
    } catch (const std::exception &) {
        // A print that cannot be made is not reported.
    }
}

void TReadingEntryPage::BitBtn6Click()
{
    report::ExportListViewToExcel(*ListView2, QStringLiteral("012100038"), QStringLiteral("101110010"));
}

void TReadingEntryPage::clearEntry()
{
    for (QLineEdit *e : {p2_EUsernum, p2_EName, p2_EWatch, p2_EWorker, p2_ELastDate, p2_ETel, p2_EHome, p2_EWnum})
        e->clear();
    p2_SpinStart->setValue(0);
    p2_SpinEnd->setValue(0);
}

void TReadingEntryPage::refreshCount()
{
    P2_LABEL1->setText(QStringLiteral("当前用户数:[") + QString::number(ListView2->dataRowCount())
                       + QStringLiteral("]户"));
}
