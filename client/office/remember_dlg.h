#pragma once
// TRemember_Dlg "记事本和便笺": the logged-in operator's sticky notes (a sheet
// of 100 numbered one-line notes, edited in place in the list through a
// floating one-line editor) and notebook (dated, titled texts with a search,
// a navigator and an entry page). Nobody else's rows are ever read.
#include "client/foundation/reportlist.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class Session;

namespace office {

// The sticky-note list: hands mouse presses (after the list has selected
// the row under the pointer), resizes and wheel turns to the dialog.
class NoteSheetList : public ReportList {
public:
    using ReportList::ReportList;
    std::function<void(const QPoint &)> onPress;  // viewport coordinates
    std::function<void()> onResize;
    // Whole notches: negative toward the user.
    std::function<void(int notches)> onWheel;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    int m_wheelRest = 0;
};

} // namespace office

class TRemember_Dlg : public QDialog {
    Q_OBJECT
public:
    enum Page { PageNotes = 0, PageList = 1, PageEntry = 2 };
    enum NoteColumn { ColumnNumber = 0, ColumnText = 1, ColumnNone = 2 };

    // placeBy: the main window's page control, whose place and size the
    // dialog takes at every showing (none: the dialog keeps its own).
    TRemember_Dlg(Session &session, QWidget *parent, QWidget *placeBy = nullptr);

    // Every showing: the sticky notes read again, the dialog sized and placed.
    void FormShow();
    // " 我的便笺"
    void SpeedButton1Click();
    // "我的记事本": every entry of the operator, then the list page.
    void SpeedButton2Click();
    // "查询": the list page with the entries found.
    void Button_QueryClick();
    // Navigator: first, previous, next, last entry.
    void SpeedButton5Click();
    void SpeedButton8Click();
    void SpeedButton9Click();
    void SpeedButton12Click();
    // "退     出"
    void SpeedButton13Click();

    // A mouse press on the sticky-note list at pos (viewport coordinates),
    // after the list selected the row under it: opens the editor on a note
    // text.
    void ListView1MouseDown(const QPoint &pos);
    void ListView1Resize();
    void ListView2Resize();
    // A wheel turn over the sticky-note list (negative: toward the user).
    void ListView1Wheel(int notches);
    // The editor's text changed: written into the selected row at once.
    void EditxChange(const QString &text);
    // Up, Down and Enter in the editor move the selection and the editor;
    // true when the key was one of those (it goes no further).
    bool EditxKeyDown(int key);
    // "保存便笺"
    void Button_saveClick();
    // "删除行"
    void Button_delClick();
    // " 上移", "下移"
    void SpeedButton14Click();
    void SpeedButton15Click();

    // "新增", "正文(修改)", "删除"
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton7Click();
    // "后退", "载入", "保存 "
    void SpeedButton11Click();
    void SpeedButton6Click();
    void SpeedButton10Click();

    // Reads the operator's sticky notes into the list. False (after a
    // message; "保存便笺" is then disabled until a load succeeds) when they
    // cannot be read.
    bool LoadStickyNotes();
    // The operator's entries, all or those the search finds.
    void LoadNoteList(bool search);
    // Title and body of the operator's entry mid; both keep what they held
    // when there is no such entry.
    void LoadNote(const QString &mid);

    int currentPage() const;

    // Column of the list hit by the last press on the sticky-note list; kept
    // for the whole run.
    int EditColumn = ColumnNumber;
    // Page 2 holds an existing entry (true) or a new one.
    bool EditingNote = false;

    // left panel
    QPushButton *SpeedButton1, *SpeedButton2, *Button_Query, *SpeedButton13;
    QToolButton *SpeedButton5, *SpeedButton8, *SpeedButton9, *SpeedButton12;
    QComboBox *ComboBox1;
    QLineEdit *Edit2;
    QStackedWidget *PageControl1;
    // page 0
    QPushButton *Button_save, *Button_del, *SpeedButton14, *SpeedButton15;
    office::NoteSheetList *ListView1;
    QLineEdit *Editx;
    // page 1
    QPushButton *SpeedButton3, *SpeedButton4, *SpeedButton7;
    ReportList *ListView2;
    // page 2
    QLabel *ModeLabel;
    QPushButton *SpeedButton11, *SpeedButton6, *SpeedButton10;
    QLineEdit *Edit1;
    QPlainTextEdit *Memo2;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildLeftPanel();
    QWidget *buildNotesPage();
    QWidget *buildListPage();
    QWidget *buildEntryPage();
    // Moves the editor's selection one row (+1 down, -1 up) and the editor
    // with it; false when there is no row to move to.
    bool moveNoteRow(int step);
    void hideEditor();
    void moveNoteLine(int step);
    // After a navigator move: page 2 follows the selected entry.
    void afterNavigate(int row);
    void openSelectedNote();
    int rowOfNote(const QString &mid) const;

    Session &m_session;
    QPointer<QWidget> m_placeBy;
    bool m_notesLoaded = false;
    // Set while the dialog itself moves the sticky-note selection, so the
    // editor follows instead of hiding.
    bool m_movingEditor = false;
    // The entry page 2 holds while EditingNote.
    QString m_noteMid;
};
