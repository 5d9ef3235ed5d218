/*
 * A dialog for one operator's sticky notes and notebook, with three pages in PageControl1: a
 * 100-line note sheet, the notebook list and the editor for one entry. The left panel switches
 * pages, searches and steps through the list. The sheet is edited through one floating line
 * editor, Editx, laid over the text cell of the selected row; every change in it is copied
 * straight into that cell, and Save writes all 100 cells through office::saveStickyNotes. Notebook
 * entries keep their mid in a hidden third list cell. EditingNote and m_noteMid decide whether
 * saving the entry page updates that entry or inserts a new one. All reads and writes go through
 * the office functions with the session's database and OperatorNum.
 */
#include "remember_dlg.h"

#include "office.h"

#include "client/foundation/report/filechooser.h"
#include "client/foundation/session.h"
#include "client/foundation/textlimit.h"
#include "common/messenger.h"
#include "common/text.h"

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// The row height of both lists; the 20-pixel editor sits 4 pixels down inside a row.
constexpr int kRowHeight = 25;
constexpr int kEditorHeight = 20;
// One wheel notch in angleDelta units, the usual Qt step.
constexpr int kWheelStep = 120;

// A page's header: its title on the left, its buttons on the right.
QHBoxLayout *pageHeader(const QString &title, QLabel **extra = nullptr)
{
    auto *h = new QHBoxLayout;
    auto *label = new QLabel(title);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    label->setFont(f);
    h->addWidget(label);
    if (extra) {
        *extra = new QLabel;
        h->addWidget(*extra);
    }
    h->addStretch();
    return h;
}

} // namespace

// ---- the sticky-note list ----------------------------------------------------

namespace office {

void NoteSheetList::mousePressEvent(QMouseEvent *event)
{
    // The base handler runs first, and the row under the pointer is selected afterwards. onPress
    // therefore sees the row already chosen when it places the editor.
    ReportList::mousePressEvent(event);
    // A press beside the last column still picks the row under the pointer.
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0 && currentRow() != row)
        selectRow(row);
    if (onPress)
        onPress(event->position().toPoint());
}

void NoteSheetList::mouseReleaseEvent(QMouseEvent *event)
{
    // A release beside the last column would clear the selection the press
    // made: the row under the pointer stays chosen.
    const int row = rowAt(event->position().toPoint().y());
    // This is recorded before the base handler runs, because that handler may clear the selection.
    const bool wasChosen = row >= 0 && currentRow() == row;
    ReportList::mouseReleaseEvent(event);
    if (wasChosen && currentRow() != row)
        selectRow(row);
}

void NoteSheetList::resizeEvent(QResizeEvent *event)
{
    ReportList::resizeEvent(event);
    if (onResize)
        onResize();
}

void NoteSheetList::wheelEvent(QWheelEvent *event)
{
    // The list never scrolls by the wheel: the dialog moves the selection.
    event->accept();
    const int dy = event->angleDelta().y();
    if (dy == 0)
        return;
    // A change of direction throws away the partial notch left from the other way.
    if ((dy < 0) != (m_wheelRest < 0))
        m_wheelRest = 0;
    m_wheelRest += dy;
    // Integer division truncates toward zero. Deltas of 60 then 60 give 0 notches and then 1; -130
    // gives -1 notch and a rest of -10.
    const int notches = m_wheelRest / kWheelStep;
    m_wheelRest -= notches * kWheelStep;
    if (onWheel)
        onWheel(notches);
}

} // namespace office

// ---- the dialog ---------------------------------------------------------------

TRemember_Dlg::TRemember_Dlg(Session &session, QWidget *parent, QWidget *placeBy)
    : QDialog(parent), m_session(session), m_placeBy(placeBy)
{
    setWindowTitle(QStringLiteral("记事本和便笺"));

    PageControl1 = new QStackedWidget;
    // The addWidget order sets each page's index, which the Page constants passed to
    // setCurrentIndex are compared against.
    PageControl1->addWidget(buildNotesPage());
    PageControl1->addWidget(buildListPage());
    PageControl1->addWidget(buildEntryPage());

    auto *top = new QHBoxLayout(this);
    top->addWidget(buildLeftPanel());
    top->addWidget(PageControl1, 1);

    // With no button set to auto-default, Return typed in a field presses no button. Return in the
    // floating editor moves to the next line instead.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);

    // Creation: page 0, the editor on the list.
    PageControl1->setCurrentIndex(PageNotes);
    resize(900, 600);
    // The dialog is fixed at 900 by 600 here; FormShow sets it again when it is placed over
    // another widget.
    setFixedSize(size());
}

QWidget *TRemember_Dlg::buildLeftPanel()
{
    auto *panel = new QFrame;
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFixedWidth(170);
    auto *v = new QVBoxLayout(panel);

    SpeedButton1 = new QPushButton(QStringLiteral(" 我的便笺"));
    SpeedButton2 = new QPushButton(QStringLiteral("我的记事本"));
    v->addWidget(SpeedButton1);
    v->addWidget(SpeedButton2);

    auto *nav = new QGroupBox(QStringLiteral("记事本"));
    auto *navRow = new QHBoxLayout(nav);
    // Navigator buttons show a standard style icon, with the name shown only as a tooltip.
    auto navButton = [this](QStyle::StandardPixmap icon, const QString &tip) {
        auto *b = new QToolButton;
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        return b;
    };
    SpeedButton5 = navButton(QStyle::SP_MediaSkipBackward, QStringLiteral("第一条"));
    SpeedButton8 = navButton(QStyle::SP_MediaSeekBackward, QStringLiteral("上一条"));
    SpeedButton9 = navButton(QStyle::SP_MediaSeekForward, QStringLiteral("下一条"));
    SpeedButton12 = navButton(QStyle::SP_MediaSkipForward, QStringLiteral("最后一条"));
    for (QToolButton *b : {SpeedButton5, SpeedButton8, SpeedButton9, SpeedButton12})
        navRow->addWidget(b);
    v->addWidget(nav);

    auto *search = new QGroupBox(QStringLiteral("查询"));
    auto *sv = new QVBoxLayout(search);
    sv->addWidget(new QLabel(QStringLiteral("查询条件")));
    ComboBox1 = new QComboBox;
    ComboBox1->addItems({QStringLiteral("文章标题"), QStringLiteral("文章内容")});
    ComboBox1->setCurrentIndex(0);
    sv->addWidget(ComboBox1);
    sv->addWidget(new QLabel(QStringLiteral("包含内容")));
    Edit2 = new QLineEdit;
    sv->addWidget(Edit2);
    Button_Query = new QPushButton(QStringLiteral("查询"));
    sv->addWidget(Button_Query);
    v->addWidget(search);

    v->addStretch();
    SpeedButton13 = new QPushButton(QStringLiteral("退     出"));
    v->addWidget(SpeedButton13);

    connect(SpeedButton1, &QPushButton::clicked, this, &TRemember_Dlg::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TRemember_Dlg::SpeedButton2Click);
    connect(Button_Query, &QPushButton::clicked, this, &TRemember_Dlg::Button_QueryClick);
    connect(SpeedButton5, &QToolButton::clicked, this, &TRemember_Dlg::SpeedButton5Click);
    connect(SpeedButton8, &QToolButton::clicked, this, &TRemember_Dlg::SpeedButton8Click);
    connect(SpeedButton9, &QToolButton::clicked, this, &TRemember_Dlg::SpeedButton9Click);
    connect(SpeedButton12, &QToolButton::clicked, this, &TRemember_Dlg::SpeedButton12Click);
    connect(SpeedButton13, &QPushButton::clicked, this, &TRemember_Dlg::SpeedButton13Click);
    return panel;
}

QWidget *TRemember_Dlg::buildNotesPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout *header = pageHeader(QStringLiteral("我的便笺"));
    Button_save = new QPushButton(QStringLiteral("保存便笺"));
    Button_del = new QPushButton(QStringLiteral("删除行"));
    SpeedButton14 = new QPushButton(QStringLiteral(" 上移"));
    SpeedButton15 = new QPushButton(QStringLiteral("下移"));
    for (QPushButton *b : {Button_save, Button_del, SpeedButton14, SpeedButton15})
        header->addWidget(b);
    v->addLayout(header);

    ListView1 = new office::NoteSheetList;
    // Column 0 holds the line number 1 to 100 and column 1 the note text; ListView1Resize
    // stretches the text column afterwards.
    ListView1->setColumns({{QString(), 50}, {QString(), 400}});
    ListView1->setHeaderVisible(false);
    ListView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab never walks the cells (nor does the focus leaving the editor).
    ListView1->setTabKeyNavigation(false);
    ListView1->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QPalette pal = ListView1->palette();
    // The sheet takes the tooltip background colour; the editor uses the same colour so it blends
    // into the row.
    const QColor background = pal.color(QPalette::ToolTipBase);
    pal.setColor(QPalette::Base, background);
    ListView1->setPalette(pal);
    v->addWidget(ListView1, 1);

    // The floating editor: flat, in the list's own colour.
    Editx = new QLineEdit(ListView1->viewport());
    Editx->setFrame(false);
    QPalette epal = Editx->palette();
    epal.setColor(QPalette::Base, background);
    epal.setColor(QPalette::Window, background);
    Editx->setPalette(epal);
    // The validator keeps pasted line breaks out of the editor, because each note must stay one
    // line.
    Editx->setValidator(new office::OneLineValidator(Editx));
    Editx->setGeometry(ListView1->columnViewportPosition(ColumnText), 4, 398, kEditorHeight);
    Editx->hide();
    // The dialog's eventFilter takes the editor's Up, Down and Return keys to move between rows.
    Editx->installEventFilter(this);

    ListView1->onPress = [this](const QPoint &pos) { ListView1MouseDown(pos); };
    ListView1->onResize = [this] { ListView1Resize(); };
    ListView1->onWheel = [this](int notches) { ListView1Wheel(notches); };
    // The editor does not scroll with the rows, so any scrolling hides it rather than leave it
    // over the wrong row.
    connect(ListView1->verticalScrollBar(), &QScrollBar::valueChanged, this, &TRemember_Dlg::hideEditor);
    // A change of row hides the editor, except while moveNoteRow changes the row itself and then
    // places the editor again.
    connect(ListView1, &ReportList::currentRowChanged, this, [this] {
        if (!m_movingEditor)
            hideEditor();
    });
    connect(Editx, &QLineEdit::textChanged, this, &TRemember_Dlg::EditxChange);
    connect(Button_save, &QPushButton::clicked, this, &TRemember_Dlg::Button_saveClick);
    connect(Button_del, &QPushButton::clicked, this, &TRemember_Dlg::Button_delClick);
    connect(SpeedButton14, &QPushButton::clicked, this, &TRemember_Dlg::SpeedButton14Click);
    connect(SpeedButton15, &QPushButton::clicked, this, &TRemember_Dlg::SpeedButton15Click);
    return page;
}

QWidget *TRemember_Dlg::buildListPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout *header = pageHeader(QStringLiteral("记事本"));
    SpeedButton3 = new QPushButton(QStringLiteral("新增"));
    SpeedButton4 = new QPushButton(QStringLiteral("正文(修改)"));
    SpeedButton7 = new QPushButton(QStringLiteral("删除"));
    for (QPushButton *b : {SpeedButton3, SpeedButton4, SpeedButton7})
        header->addWidget(b);
    v->addLayout(header);

    ListView2 = new ReportList;
    ListView2->setColumns({{QStringLiteral("编辑日期"), 100}, {QStringLiteral("标题"), 400}});
    ListView2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListView2->setTabKeyNavigation(false);
    ListView2->verticalHeader()->setDefaultSectionSize(kRowHeight);
    ListView2->installEventFilter(this);
    v->addWidget(ListView2, 1);

    connect(SpeedButton3, &QPushButton::clicked, this, &TRemember_Dlg::SpeedButton3Click);
    connect(SpeedButton4, &QPushButton::clicked, this, &TRemember_Dlg::SpeedButton4Click);
    connect(SpeedButton7, &QPushButton::clicked, this, &TRemember_Dlg::SpeedButton7Click);
    return page;
}

QWidget *TRemember_Dlg::buildEntryPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout *header = pageHeader(QStringLiteral("记事本"), &ModeLabel);
    SpeedButton11 = new QPushButton(QStringLiteral("后退"));
    SpeedButton6 = new QPushButton(QStringLiteral("载入"));
    SpeedButton10 = new QPushButton(QStringLiteral("保存 "));
    for (QPushButton *b : {SpeedButton11, SpeedButton6, SpeedButton10})
        header->addWidget(b);
    v->addLayout(header);

    auto *title = new QHBoxLayout;
    title->addWidget(new QLabel(QStringLiteral("标 题 ")));
    Edit1 = new QLineEdit;
    title->addWidget(Edit1, 1);
    v->addLayout(title);
    Memo2 = new QPlainTextEdit;
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    v->addWidget(Memo2, 1);

    connect(SpeedButton11, &QPushButton::clicked, this, &TRemember_Dlg::SpeedButton11Click);
    connect(SpeedButton6, &QPushButton::clicked, this, &TRemember_Dlg::SpeedButton6Click);
    connect(SpeedButton10, &QPushButton::clicked, this, &TRemember_Dlg::SpeedButton10Click);
    return page;
}

int TRemember_Dlg::currentPage() const
{
    return PageControl1->currentIndex();
}

void TRemember_Dlg::showEvent(QShowEvent *event)
{
    // FormShow runs on every showing, so the notes are read again each time the dialog appears.
    FormShow();
    QDialog::showEvent(event);
}

bool TRemember_Dlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Editx && event->type() == QEvent::KeyPress) {
        // Returning true swallows the keys EditxKeyDown handled, so the line edit never sees them.
        if (EditxKeyDown(static_cast<QKeyEvent *>(event)->key()))
            return true;
    } else if (watched == ListView2 && event->type() == QEvent::Resize) {
        ListView2Resize();
    }
    return QDialog::eventFilter(watched, event);
}

void TRemember_Dlg::keyPressEvent(QKeyEvent *event)
{
    // Escape does not close the dialog (and drop unsaved notes with it).
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TRemember_Dlg::FormShow()
{
    LoadStickyNotes();
    if (m_placeBy) {
        // Over the main window's pages: as wide as they are, a little lower.
        const QPoint at = m_placeBy->mapToGlobal(QPoint(0, 0));
        const QSize least = minimumSizeHint();
        setFixedSize(qMax(m_placeBy->width() - 5, least.width()), qMax(m_placeBy->height() - 20, least.height()));
        move(at.x(), 60);
    }
}

void TRemember_Dlg::SpeedButton1Click()
{
    PageControl1->setCurrentIndex(PageNotes);
}

void TRemember_Dlg::SpeedButton2Click()
{
    // The list shows every entry here, while Button_QueryClick reads it with the search filter.
    LoadNoteList(false);
    PageControl1->setCurrentIndex(PageList);
}

void TRemember_Dlg::Button_QueryClick()
{
    PageControl1->setCurrentIndex(PageList);
    LoadNoteList(true);
}

void TRemember_Dlg::SpeedButton13Click()
{
    close();
}

// ---- sticky notes --------------------------------------------------------------

bool TRemember_Dlg::LoadStickyNotes()
{
    // The editor is hidden before the rows are replaced, so it cannot sit over a row with text
    // from the old sheet.
    hideEditor();
    ListView1->clear();
    QStringList lines;
    bool ok = true;
    try {
        lines = office::loadStickyNotes(m_session.db(), m_session.OperatorNum);
    } catch (const DbError &) {
        ok = false;
        // After a failed read the sheet still shows 100 empty numbered lines.
        lines = office::splitNoteLines(QString());
    }
    std::vector<QStringList> rows;
    rows.reserve(office::kNoteLines);
    for (int i = 0; i < office::kNoteLines; ++i)
        rows.push_back({QString::number(i + 1), lines.value(i)});
    ListView1->addRows(std::move(rows));

    // Saving what was not read would overwrite the stored notes with empty
    // lines: no save until a load succeeds.
    m_notesLoaded = ok;
    Button_save->setEnabled(ok);
    if (!ok)
        messenger().show(QStringLiteral("错误"), Messenger::Icon::Error,
                         QStringLiteral("数据异常错误!无法读取便笺,在重新打开本窗口读取成功之前不能保存便笺."),
                         Messenger::Ok, Messenger::Ok);
    return ok;
}

void TRemember_Dlg::hideEditor()
{
    // The focus stays in the list rather than wandering off to a button.
    if (Editx->hasFocus())
        ListView1->setFocus();
    Editx->hide();
}

void TRemember_Dlg::ListView1Resize()
{
    // For example, a 600-pixel list gives a 520-pixel text column, and never less than 20. The
    // editor is kept 2 pixels narrower than the column.
    const int textWidth = qMax(20, ListView1->width() - 80);
    ListView1->setColumnWidth(ColumnText, textWidth);
    Editx->setGeometry(ListView1->columnViewportPosition(ColumnText), Editx->y(), textWidth - 2, kEditorHeight);
}

void TRemember_Dlg::ListView2Resize()
{
    // The title column takes the width left after 130 pixels, which makes room for the 100-pixel
    // date column.
    ListView2->setColumnWidth(1, qMax(20, ListView2->width() - 130));
}

void TRemember_Dlg::ListView1MouseDown(const QPoint &pos)
{
    hideEditor();
    const int row = ListView1->rowAt(pos.y());
    if (row < 0)
        return;
    // The column whose edges lie either side of the pointer; a pointer on a
    // border, or beyond the last column, hits none.
    const int columns = ListView1->columnCountShown();
    int hit = columns;
    for (int c = 0; c < columns; ++c) {
        const int left = ListView1->columnViewportPosition(c);
        if (left < pos.x() && pos.x() < left + ListView1->columnWidth(c)) {
            hit = c;
            break;
        }
    }
    // This is remembered for moveNoteRow, which opens the editor on the new row only when the text
    // column was the last one clicked.
    EditColumn = hit;
    if (hit != ColumnText)
        return;
    Editx->setGeometry(ListView1->columnViewportPosition(hit), ListView1->rowViewportPosition(row) + 4,
                       ListView1->columnWidth(hit) - 2, kEditorHeight);
    Editx->setText(ListView1->cell(row, ColumnText));
    Editx->show();
    Editx->setFocus();
}

void TRemember_Dlg::ListView1Wheel(int notches)
{
    hideEditor();
    if (ListView1->currentRow() < 0)
        return;
    ListView1->setFocus();
    // A negative notch count, the wheel turned toward the user, moves down. Steps past either end
    // stop moving because moveNoteRow refuses them.
    const int key = notches < 0 ? Qt::Key_Down : Qt::Key_Up;
    for (int i = 0; i < qAbs(notches); ++i)
        EditxKeyDown(key);
}

void TRemember_Dlg::EditxChange(const QString &text)
{
    // Text set while the editor is hidden is not copied into the sheet. moveNoteRow relies on this
    // when it fills the editor with another row's text.
    if (Editx->isHidden())
        return;
    const int row = ListView1->currentRow();
    // The line breaks are dropped again before the text goes into the cell, in addition to the
    // validator doing so.
    if (row >= 0)
        ListView1->setCell(row, ColumnText, office::withoutLineBreaks(text));
}

bool TRemember_Dlg::EditxKeyDown(int key)
{
    switch (key) {
    case Qt::Key_Down:
    // Return and Enter move down like the Down key, which makes typing down the sheet line by line
    // possible.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        moveNoteRow(1);
        return true;
    case Qt::Key_Up:
        moveNoteRow(-1);
        return true;
    default:
        return false;
    }
}

bool TRemember_Dlg::moveNoteRow(int step)
{
    const int row = ListView1->currentRow();

    const int target = row + step;
    // No move is made at either end. For example, on row 99 (the 100th line) a step of 1 gives
    // target 100, which is not less than count, so the result is false.
    if (row < 0 || target < 0 || target >= ListView1->count())
        return false;
    m_movingEditor = true;
    ListView1->selectRow(target);
    m_movingEditor = false;
    // Hiding before setText keeps EditxChange from writing the target's own text back into it, or
    // writing it into the old row.
    hideEditor();
    Editx->move(Editx->x(), ListView1->rowViewportPosition(target) + 4);
    if (EditColumn == ColumnText) {
        Editx->setText(ListView1->cell(target, ColumnText));
        Editx->show();
        Editx->setFocus();
    }
    return true;
}

void TRemember_Dlg::moveNoteLine(int step)
{
    // The row is read before moveNoteRow changes the selection, because the swap needs both the
    // old and the new row.
    const int row = ListView1->currentRow();
    if (!moveNoteRow(step))
        return;
    // The note goes along with the selection and the editor.
    const int moved = row + step;
    // The two cells swap places. For example, moving "x" up from row 3 over "y" on row 2 leaves
    // "x" on row 2 and "y" on row 3, with row 2 selected.
    const QString mine = ListView1->cell(row, ColumnText);
    const QString theirs = ListView1->cell(moved, ColumnText);
    ListView1->setCell(moved, ColumnText, mine);
    ListView1->setCell(row, ColumnText, theirs);
    Editx->setText(mine);
}

void TRemember_Dlg::SpeedButton14Click()
{
    moveNoteLine(-1);
}

void TRemember_Dlg::SpeedButton15Click()
{
    moveNoteLine(1);
}

void TRemember_Dlg::Button_delClick()
{
    // Clearing the open editor empties the note through EditxChange; no row is removed and the
    // sheet keeps its 100 lines.
    if (!Editx->isHidden())
        Editx->clear();
}

void TRemember_Dlg::Button_saveClick()
{
    // Without a successful read, saving would replace the stored notes with the empty sheet.
    if (!m_notesLoaded)
        return;
    QStringList lines;
    // All rows are saved; joinNoteLines writes exactly 100 lines whatever the count.
    for (int r = 0; r < ListView1->count(); ++r)
        lines << ListView1->cell(r, ColumnText);
    try {
        office::saveStickyNotes(m_session.db(), m_session.OperatorNum, lines);
    } catch (const DbError &e) {
        // Notes beyond the catalog's limit are refused with its own text.
        messenger().show(QStringLiteral("错误"), Messenger::Icon::Error,
                         textlimit::refusal(e).value_or(QStringLiteral("数据异常错误!保存失败.")), Messenger::Ok,
                         Messenger::Ok);
    }
}

// ---- notebook ----------------------------------------------------------------

void TRemember_Dlg::LoadNoteList(bool search)
{
    ListView2->clear();
    office::NoteSearch how = office::NoteSearch::All;
    if (search)
        how = ComboBox1->currentIndex() == 1 ? office::NoteSearch::Body : office::NoteSearch::Title;
    std::vector<QStringList> rows;
    try {
        for (const office::NoteListEntry &e :
             office::listNotes(m_session.db(), m_session.OperatorNum, how, Edit2->text()))
            rows.push_back({e.dates, e.titlex, e.mid});
    } catch (const DbError &) {
        // On failure the list stays empty and no message is shown.
        return;
    }
    ListView2->addRows(std::move(rows));
}

void TRemember_Dlg::LoadNote(const QString &mid)
{
    try {
        // When the entry is no longer there, nullopt leaves the fields as they were.
        if (const auto note = office::loadNote(m_session.db(), m_session.OperatorNum, mid)) {
            Edit1->setText(note->titlex);
            Memo2->setPlainText(note->texts);
        }
    } catch (const DbError &) {
        // The fields keep what they held.
    }
}

int TRemember_Dlg::rowOfNote(const QString &mid) const
{
    for (int r = 0; r < ListView2->count(); ++r)
        if (ListView2->cell(r, 2) == mid)
            return r;
    return -1;
}

void TRemember_Dlg::openSelectedNote()
{
    const int row = ListView2->selectedDataRow();
    if (row < 0)
        return;
    // From now on, saving updates this mid rather than inserting a new entry.
    EditingNote = true;
    PageControl1->setCurrentIndex(PageEntry);
    ModeLabel->setText(QStringLiteral("(修改)"));
    m_noteMid = ListView2->cell(row, 2);
    LoadNote(m_noteMid);
}

void TRemember_Dlg::SpeedButton3Click()
{
    EditingNote = false;
    // The mid is cleared so that nothing left from an earlier entry can be updated by mistake.
    m_noteMid.clear();
    PageControl1->setCurrentIndex(PageEntry);
    Edit1->clear();
    Memo2->clear();
    ModeLabel->setText(QStringLiteral("(新增)"));
}

void TRemember_Dlg::SpeedButton4Click()
{
    openSelectedNote();
}

void TRemember_Dlg::SpeedButton7Click()
{
    const int row = ListView2->selectedDataRow();
    if (row < 0)
        return;
    // The question names the entry by its title and date, under a line of 28 dashes.
    const QString question = QStringLiteral("你确定要删除这个记录吗?") + kCrLf + QString(28, u'-') + kCrLf
        + QStringLiteral("标题:") + ListView2->cell(row, 1) + kCrLf + QStringLiteral("日期:") + ListView2->cell(row, 0);
    if (!messenger().ask(QStringLiteral("提示"), question, Messenger::Icon::Information))
        return;
    bool deleted = false;
    try {
        // A database error and an entry that was already gone both leave deleted false, and both
        // get the same message.
        deleted = office::deleteNote(m_session.db(), m_session.OperatorNum, ListView2->cell(row, 2));
    } catch (const DbError &) {
    }
    if (!deleted) {
        messenger().show(QStringLiteral("错误"), Messenger::Icon::Error, QStringLiteral("数据异常错误!删除失败."),
                         Messenger::Ok, Messenger::Ok);
        return;
    }
    // The row leaves the list only after the database removed the entry.
    ListView2->removeRow(row);
}

void TRemember_Dlg::SpeedButton11Click()
{
    PageControl1->setCurrentIndex(PageList);
}

void TRemember_Dlg::SpeedButton6Click()
{
    const QString path = fileChooser().openFileName(this, QStringLiteral("载入"),
                                                    QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    // A read error leaves the body as it was, with no message shown.
    if (f.error() != QFileDevice::NoError)
        return;
    Memo2->setPlainText(office::decodeTextFile(bytes));
}

void TRemember_Dlg::SpeedButton10Click()
{
    // The date comes from the server's clock as yyyy-MM-dd. Compared as text, that format sorts
    // the same way as the dates themselves, which listNotes relies on for newest first.
    const QString dates = m_session.ServerNow().toString(QStringLiteral("yyyy-MM-dd"));
    const QString title = text::trim(Edit1->text());
    const QString body = Memo2->toPlainText();
    const Database &db = m_session.db();
    bool saved = false;
    QString failure = QStringLiteral("数据异常错误,保存失败!");
    try {
        if (EditingNote) {
            // Only the operator's own entry, and only while it is there: an
            // entry removed meanwhile is not made again.
            saved = office::updateNote(db, m_session.OperatorNum, m_noteMid, dates, title, body);
            // The row can be -1 when the list no longer shows this entry, for example after a
            // search; then only the database changes.
            const int row = rowOfNote(m_noteMid);
            if (saved && row >= 0) {
                ListView2->setCell(row, 0, dates);
                ListView2->setCell(row, 1, title);
            }
        } else {
            const QString mid = office::insertNote(db, m_session.OperatorNum, dates, title, body);
            // A new entry is added at the end of the list, not in date order; the list is sorted
            // again the next time it is read.
            ListView2->addRow({dates, title, mid});
            saved = true;
        }
    } catch (const DbError &e) {
        saved = false;
        // A title or body beyond the catalog's limit is refused with its own text.
        failure = textlimit::refusal(e).value_or(failure);
    }
    if (!saved) {
        messenger().show(QStringLiteral("错误"), Messenger::Icon::Error, failure, Messenger::Ok, Messenger::Ok);
        return;
    }
    // The dialog goes back to the list only on success; after a failure the entry page keeps the
    // typed text so it can be saved again.
    PageControl1->setCurrentIndex(PageList);
}

// ---- navigator ---------------------------------------------------------------

void TRemember_Dlg::afterNavigate(int row)
{
    // A negative row leaves the page and the focus as they were.
    if (row < 0)
        return;
    if (currentPage() == PageEntry)
        openSelectedNote();
    else
        ListView2->setFocus();
}

void TRemember_Dlg::SpeedButton5Click()
{
    afterNavigate(ListView2->moveFirst());
}

void TRemember_Dlg::SpeedButton8Click()
{
    afterNavigate(ListView2->movePrior());
}

void TRemember_Dlg::SpeedButton9Click()
{
    afterNavigate(ListView2->moveNext());
}

void TRemember_Dlg::SpeedButton12Click()
{
    afterNavigate(ListView2->moveLast());
}
