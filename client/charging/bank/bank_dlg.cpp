/*
 * Imports the bank's returned debit sheet, lists it beside the customers who still owe on the
 * sheet's export day, compares the two and settles each matched line through the bank_settle_line
 * procedure. Importing (BitBtn1Click) reads the sheet into m_file and sets m_day, which then
 * selects the open lines and arrears that are loaded. Comparing (BitBtn2Click) reloads the lines
 * and fills m_match, whose passedLine and fileRowOfLine drive the arrears icons, the import list's
 * result column and the settlement. Confirming (BitBtn3Click) settles only entries that passedLine
 * holds, and showing the dialog resets all of this state. The same code exports the listed arrears
 * to a sheet for the bank and registers the dialog and the export chooser with the shell.
 */
#include "bank_dlg.h"

#include "client/charging/billsheet.h"
#include "client/charging/bank/exbank_dlg.h"
#include "client/charging/prepaid/feebills_page.h"

#include "client/foundation/report/filechooser.h"
#include "client/foundation/report/listexport.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "client/foundation/sessiondialog.h"
#include "client/foundation/shell/dispatch.h"
#include "client/foundation/shell/form1.h"
#include "common/messenger.h"
#include "common/text.h"
#include "common/writefailure.h"

#include <QApplication>
#include <QPointer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

const QString kDay = QStringLiteral("yyyy-MM-dd");
// Shown wherever a DbError is caught, in place of the error's own text.
const QString kDbError = QStringLiteral("数据库异常错误!");

// Counters and dates are shown, never typed, hence read-only; the caller's layout takes ownership
// of the new edit.
QLineEdit *counter(const QString &name, Qt::Alignment align = Qt::AlignRight)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setAlignment(align);
    e->setMaximumWidth(110);
    return e;
}

// The pictures of the help panel: the sheet as the bank must return it, and
// A1 holding the export day.
QString sheetPicture()
{
    // QLabel renders this string as rich text, so the help panel shows a real grid; the rows below
    // the headings are only a sample.
    return QStringLiteral(
        "<table border='1' cellspacing='0' cellpadding='3' style='border-color:#808080'>"
        "<tr><th></th><th>A</th><th>B</th><th>C</th><th>D</th></tr>"
        "<tr><th>1</th><td colspan='4' align='center'>2012年3月15日</td></tr>"
        "<tr><th>2</th><td>用户编号</td><td>用户账号</td><td>用户名称</td><td>代收金额</td></tr>"
        "<tr><th>3</th><td>B0001</td><td>6222000011112222</td><td>张三</td><td align='right'>96.10</td></tr>"
        "<tr><th>4</th><td>B0002</td><td>6222000033334444</td><td>钱七</td><td align='right'>30.90</td></tr>"
        "</table>");
}

// Shows cell A1's formula bar holding a date, the value readBankFile takes as the export day.
QString datePicture()
{
    return QStringLiteral(
        "<table border='1' cellspacing='0' cellpadding='3' style='border-color:#808080'>"
        "<tr><td>A1</td><td><i>fx</i></td><td width='160'>2012-3-15</td></tr>"
        "</table>");
}

// The lists' columns take the width of what they show (customer numbers and
// accounts are never cut), at least their captions'.
void fitColumns(ReportList *list)
{
    // Called after every fill or change of results, so widths follow the latest cells.
    list->resizeColumnsToContents();
}

} // namespace

// Only builds widgets and layout; no data is read until the dialog is shown and a file is
// imported.
TBank_Dlg::TBank_Dlg(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("Bank_Dlg"));
    setWindowTitle(QStringLiteral("银行批量扣款"));

    ListView1 = new ReportList;
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // Column 4, the result, is the only column setResult rewrites.
    ListView1->setColumns({{QStringLiteral("用户户号"), 80},
                           {QStringLiteral("银行账号"), 140},
                           {QStringLiteral("用户姓名"), 70},
                           {QStringLiteral("实收金额"), 75, Qt::AlignRight},
                           {QStringLiteral("结果"), 170}});
    ListView3 = new ReportList;
    ListView3->setObjectName(QStringLiteral("ListView3"));
    ListView3->setColumns({{QStringLiteral("银行名称"), 95},
                           {QStringLiteral("银行账号"), 140},
                           {QStringLiteral("用户户号"), 75},
                           {QStringLiteral("用户姓名"), 70},
                           {QStringLiteral("最后抄表"), 85},
                           {QStringLiteral("止方"), 55, Qt::AlignRight},
                           {QStringLiteral("用水量"), 55, Qt::AlignRight},
                           {QStringLiteral("水费"), 65, Qt::AlignRight},
                           {QStringLiteral("附加费"), 65, Qt::AlignRight},
                           {QStringLiteral("滞纳金"), 65, Qt::AlignRight},
                           {QStringLiteral("实收金额"), 75, Qt::AlignRight}});
    const QIcon yes = style()->standardIcon(QStyle::SP_DialogApplyButton);
    const QIcon no = style()->standardIcon(QStyle::SP_DialogCancelButton);
    // The icon is computed from m_match at paint time, so after m_match changes the code repaints
    // the viewport instead of refilling rows; it relies on ListView3 row n and passedLine[n]
    // meaning the same arrears entry, which holds because rows are added in m_arrears order.
    ListView3->setRowIcon([this, yes, no](const ReportListModel &, int row) { return passed(row) ? yes : no; });

    // Edit1 to Edit3 count arrears, passed and not passed; Edit4 is the export day, Edit5 the
    // debited rows, Edit6 the settlement day.
    Edit1 = counter(QStringLiteral("Edit1"));
    Edit2 = counter(QStringLiteral("Edit2"));
    Edit3 = counter(QStringLiteral("Edit3"));
    Edit4 = counter(QStringLiteral("Edit4"), Qt::AlignCenter);
    Edit5 = counter(QStringLiteral("Edit5"));
    Edit6 = counter(QStringLiteral("Edit6"), Qt::AlignCenter);
    BitBtn1 = new QPushButton(QStringLiteral("导入文件"));
    BitBtn2 = new QPushButton(QStringLiteral("比较数据"));
    BitBtn3 = new QPushButton(QStringLiteral("确认扣款"));
    BitBtn4 = new QPushButton(QStringLiteral("退出"));

    // The import list and the help panel side by side, the arrears below.
    auto *imported = new QGroupBox(QStringLiteral("EXCEL导入的代扣用户清单"));
    auto *iv = new QVBoxLayout(imported);
    iv->addWidget(ListView1, 1);
    auto *info = new QHBoxLayout;
    info->addWidget(new QLabel(QStringLiteral("信息:导出日期")));
    info->addWidget(Edit4);
    info->addWidget(new QLabel(QStringLiteral("已扣户数")));
    info->addWidget(Edit5);
    info->addStretch();
    iv->addLayout(info);

    auto *help = new QGroupBox(QStringLiteral("说明"));
    auto *hv = new QVBoxLayout(help);
    // An empty picture adds only the wrapped text.
    auto addHelp = [hv](const QString &text, const QString &picture) {
        auto *t = new QLabel(text);
        t->setWordWrap(true);
        hv->addWidget(t);
        if (!picture.isEmpty())
            hv->addWidget(new QLabel(picture));
    };
    addHelp(QStringLiteral("以下是EXCEL文件导入的标准格式，请确定银行按以下格式返回代扣清单："), sheetPicture());
    addHelp(QStringLiteral("如果银行返回的格式与上图不同，请按上图格式修改后方能导入。"), QString());
    addHelp(QStringLiteral("另外，上图2012年3月位置的FX值应设为导出日期，如下图："), datePicture());
    hv->addStretch();

    auto *arrears = new QGroupBox(QStringLiteral("欠费的银行代扣用户名单"));
    auto *av = new QVBoxLayout(arrears);
    av->addWidget(ListView3, 1);
    auto *counts = new QHBoxLayout;
    const QList<QPair<QString, QLineEdit *>> shown{{QStringLiteral("欠费用户人数"), Edit1},
                                                    {QStringLiteral("通过人数"), Edit2},
                                                    {QStringLiteral("未通过人数"), Edit3},
                                                    {QStringLiteral("结算日期"), Edit6}};
    for (const auto &[label, edit] : shown) {
        counts->addWidget(new QLabel(label));
        counts->addWidget(edit);
    }
    counts->addStretch();
    av->addLayout(counts);

    auto *top = new QHBoxLayout;
    // The import list gets three parts of the width, the help panel two.
    top->addWidget(imported, 3);
    top->addWidget(help, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    buttons->addStretch();
    buttons->addWidget(BitBtn4);
    auto *v = new QVBoxLayout(this);
    v->addLayout(top, 1);
    v->addWidget(arrears, 1);
    v->addLayout(buttons);
    resize(1060, 720);

    connect(BitBtn1, &QPushButton::clicked, this, &TBank_Dlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TBank_Dlg::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TBank_Dlg::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TBank_Dlg::BitBtn4Click);
}

void TBank_Dlg::showEvent(QShowEvent *event)
{
    // Reset before the base handler so each opening starts empty, even for a dialog shown again.
    FormShow();
    QDialog::showEvent(event);
}

void TBank_Dlg::FormShow()
{
    m_file = bank::ReturnedFile();
    m_day = QDate();
    m_lines.clear();
    m_arrears.clear();
    m_match = bank::Match();
    ListView1->clear();
    ListView3->clear();
    for (QLineEdit *e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6})
        e->clear();
}

bool TBank_Dlg::passed(int row) const
{
    // A row outside passedLine, or whose entry is zero, counts as not passed; a non-zero entry is
    // the value later handed to bank_settle_line.
    return row >= 0 && size_t(row) < m_match.passedLine.size() && m_match.passedLine[size_t(row)] != 0;
}

void TBank_Dlg::setResult(int fileRow, const QString &text)
{
    // Rows outside the import list are ignored.
    if (fileRow >= 0 && fileRow < ListView1->count())
        ListView1->setCell(fileRow, 4, text);
}

void TBank_Dlg::showFileRows()
{
    std::vector<QStringList> rows;
    // The parsed amount is shown when it parsed, else the raw cell text; unreadable rows get their
    // result at once, before any comparison.
    for (const bank::FileRow &f : m_file.rows)
        rows.push_back({f.usernum, f.account, f.name, f.amount ? f.amount->toString() : f.amountText,
                        f.readable() ? QString() : bank::result::Unreadable});
    ListView1->clear();
    ListView1->addRows(std::move(rows));
    fitColumns(ListView1);
}

void TBank_Dlg::showCounters()
{
    // For example 120 arrears with 95 passed shows 120, 95 and 25.
    const int all = int(m_arrears.size());
    const int pass = m_match.passed();
    Edit1->setText(QString::number(all));
    Edit2->setText(QString::number(pass));
    Edit3->setText(QString::number(all - pass));
}

bool TBank_Dlg::LoadArrears()
{
    // Cleared first so a failed load leaves an empty list and zero counters, not the previous
    // day's.
    m_arrears.clear();
    m_match = bank::Match();
    ListView3->clear();
    bool ok = true;
    try {
        // Lines are loaded first because loadArrears takes them.
        m_lines = bank::loadLines(m_session.db(), m_day);
        m_arrears = bank::loadArrears(m_session.db(), m_day, m_lines);
    } catch (const DbError &) {
        ok = false;
    }
    std::vector<QStringList> rows;
    for (const bank::Arrears &a : m_arrears)
        rows.push_back(bank::arrearsCells(a));
    ListView3->addRows(std::move(rows));
    fitColumns(ListView3);
    showCounters();
    if (!ok)
        messenger().error(QStringLiteral("提示"), kDbError);
    return ok;
}

void TBank_Dlg::BitBtn1Click()
{
    // Cancelling the chooser keeps the current file and results.
    const QString path =
        fileChooser().openFileName(this, QStringLiteral("导入银行代扣文件"), QStringLiteral("Excel文件 (*.xls *.xlsx)"));
    if (path.isEmpty())
        return;
    // A new file: the old one's rows, results and marks go first.
    Edit4->clear();
    Edit5->clear();
    m_file = bank::ReturnedFile();
    m_match = bank::Match();
    ListView1->clear();
    // m_match was just reset, so the repaint shows every arrears row as not passed.
    ListView3->viewport()->update();
    showCounters();
    bank::ReturnedFile file;
    // Read into a local and moved in only on success; since the old state is already cleared, a
    // failed read leaves the dialog empty rather than showing the previous file.
    const bank::ReadResult r = bank::readBankFile(path, file);
    Messenger &m = messenger();
    switch (r) {
    case bank::ReadResult::CannotOpen:
        m.error(QStringLiteral("错误"), QStringLiteral("无法打开excel文件!"));
        return;
    case bank::ReadResult::BadDate:
        m.error(QStringLiteral("错误"), QStringLiteral("此文件导出日期格式错误!"));
        return;
    case bank::ReadResult::BadHeadings:
        m.error(QStringLiteral("错误"), QStringLiteral("此文件可能不是有效的银行代扣格式!"));
        return;
    case bank::ReadResult::Read:
        break;
    }
    m_file = std::move(file);
    // m_day selects the lines and arrears loaded below and at each comparison.
    m_day = m_file.date;
    showFileRows();
    Edit4->setText(m_day.toString(kDay));
    // The rows the bank debited: those that could be read.
    Edit5->setText(QString::number(std::count_if(m_file.rows.begin(), m_file.rows.end(),
                                                 [](const bank::FileRow &f) { return f.readable(); })));
    Edit6->setText(m_day.toString(kDay));
    // The result is not needed here; LoadArrears reports its own failure.
    LoadArrears();
}

void TBank_Dlg::BitBtn2Click()
{
    // Nothing to compare before a file is imported.
    if (m_file.rows.empty())
        return;
    try {
        // The lines as they stand now: another workstation may have settled
        // some since the import.
        m_lines = bank::loadLines(m_session.db(), m_day);
    } catch (const DbError &) {
        messenger().error(QStringLiteral("提示"), kDbError);
        return;
    }
    // results holds one text per file row, so index i is also the row of ListView1.
    m_match = bank::compare(m_file.rows, m_lines, m_arrears);
    for (size_t i = 0; i < m_match.results.size(); ++i)
        setResult(int(i), m_match.results[i]);
    fitColumns(ListView1);
    // Repaints the arrears icons from the new passedLine.
    ListView3->viewport()->update();
    showCounters();
    messenger().info(QStringLiteral("提示"), QStringLiteral("本次[比较数据]完成!"));
}

void TBank_Dlg::BitBtn3Click()
{
    if (m_arrears.empty())
        return;
    // The shared progress member is used when set; otherwise a dialog progress is made that lives
    // until this method returns.
    std::unique_ptr<report::DialogProgress> own;
    report::Progress *p = progress;
    if (!p) {
        own = std::make_unique<report::DialogProgress>(this);
        p = own.get();
    }
    // Only passed entries are gathered, so the progress total equals the settlements attempted.
    std::vector<size_t> rows;
    for (size_t a = 0; a < m_match.passedLine.size(); ++a)
        if (m_match.passedLine[a] != 0)
            rows.push_back(a);

    // Built once from the server's time text before the loop and asked for now() for each line.
    const charging::RunClock clock(m_session.ServerNowText());
    int successes = 0, failures = 0;
    std::optional<DbError> failed;
    p->begin(QStringLiteral("银行代扣确认"), int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        // A false from advance stops the run; lines handled before it keep their results.
        if (!p->advance(int(i)))
            break;
        const size_t a = rows[i];
        ProcResult r;
        try {
            r = m_session.db().callProc(QStringLiteral("bank_settle_line"),
                                        {m_match.passedLine[a], clock.now(), m_session.OperatorName,
                                         m_session.OperatorNum});
        } catch (const DbError &e) {
            // A database failure ends the whole run, while a procedure that reports an error only
            // counts as a failure and its trimmed message becomes that file row's result.
            failed = e;
            break;
        }
        if (r.ok())
            ++successes;
        else
            ++failures;
        setResult(m_match.fileRowOfLine[a], r.ok() ? bank::result::Charged : text::trim(r.errs));
    }
    // Brings the progress to its total even when the loop broke early.
    p->advance(int(rows.size()));
    p->end();
    Messenger &m = messenger();
    if (failed)
        m.error(QStringLiteral("提示"), writefailure::text(*failed));
    // The total counts only lines reached, so lines skipped after a stop or database failure are
    // in neither figure.
    m.info(QStringLiteral("提示"), QStringLiteral("本次扣款户数:") + QString::number(successes + failures)
                                       + QStringLiteral("\r\n成功:") + QString::number(successes)
                                       + QStringLiteral("\r\n失败:") + QString::number(failures));
    // Reloads lines and arrears for m_day, which also resets m_match, so a second confirmation
    // needs a new comparison.
    LoadArrears();
}

void TBank_Dlg::BitBtn4Click()
{
    close();
}

void openBankDialog(Session &session, QWidget *parent)
{
    execSessionDialog<TBank_Dlg>(session, parent);
}

void ExportBankExcel(TForm1 &form)
{
    Messenger &m = messenger();
    // The amounts of the list are as of the day it was made.
    const charging::TFeeBillsPage *page = charging::TFeeBillsPage::of(form);
    // Falls back to the server's date when there is no fee bills page or its listed day is
    // invalid.
    const QDate asOf = page && page->listedOn().isValid() ? page->listedOn() : form.ServerNow().date();
    const auto rows = bank::exportRows(*form.ListView3);
    // An empty result means the list no longer matches its query, so the user is asked to query
    // again.
    if (!rows) {
        m.error(QStringLiteral("错误"), QStringLiteral("列表已过期,请重新查询"));
        return;
    }
    const QString path = fileChooser().saveFileName(&form, QStringLiteral("导出银行代扣文件"),
                                                    QStringLiteral("EXCEL文件 (*.xlsx)"), QStringLiteral("xlsx"), true);
    if (path.isEmpty())
        return;
    QString refusal;
    switch (bank::exportBankFile(form.db(), path, asOf, *rows, form.ServerNowText(), &refusal)) {
    case bank::ExportOutcome::Written:
        break;
    // refusal holds the text exportBankFile gave for refusing.
    case bank::ExportOutcome::Stale:
        m.error(QStringLiteral("错误"), refusal);
        break;
    case bank::ExportOutcome::DatabaseFailed:
        m.error(QStringLiteral("提示"), kDbError);
        break;
    case bank::ExportOutcome::FileFailed:
        m.error(QStringLiteral("错误"), QStringLiteral("对不起，您可能没有安装Excel或文件目录错误!"));
        break;
    }
}

void registerBankExchange(shell::Dispatch &dispatch)
{
    // Action code 36 of the shell opens the dialog for the session.
    dispatch.setCode(36, [](const shell::ActionContext &c) { openBankDialog(c.session, c.parent); });
    charging::setBankExportChooser([](TForm1 &form) {
        // The chooser is kept between calls and made anew when it was deleted, which nulls the
        // QPointer, or when it belongs to another form.
        static QPointer<TExBank_dlg> chooser;
        if (!chooser || chooser->parent() != &form)
            chooser = new TExBank_dlg(&form);
        chooser->exec();
        // Cancelled when not confirmed, Plain when the first radio button is not checked, and Done
        // only after the Excel export here has run.
        if (!chooser->Confirmed)
            return charging::BankExportChoice::Cancelled;
        if (!chooser->RadioButton1->isChecked())
            return charging::BankExportChoice::Plain;
        ExportBankExcel(form);
        return charging::BankExportChoice::Done;
    });
}
