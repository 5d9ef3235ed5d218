/*
 * Address book dialog. It lists contacts from the database, shows the selected one in its fields
 * and photo, and lets operators holding right 23 add, change and delete contacts. ViewOnly is the
 * mode flag every click handler checks: setEditing switches between browsing and editing, and
 * saving, resetting or closing returns to browsing. The photo lives in m_photo, and m_photoChosen
 * decides whether a save sends new photo bytes or leaves the stored ones. The list rows themselves
 * hold each contact's cells, including its mid, and a shown contact is rebuilt from them.
 */
#include "myinfo_dlg.h"

#include "office.h"

#include "client/foundation/report/filechooser.h"
#include "client/foundation/reportlist.h"
#include "client/foundation/session.h"
#include "common/messenger.h"
#include "common/text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// Line breaks in the delete question.
const QString kCrLf = QStringLiteral("\r\n");
// The right that allows changing the address book.
constexpr int kEditRight = 23;

} // namespace

TMyInfo_Dlg::TMyInfo_Dlg(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setWindowTitle(QStringLiteral("通讯录"));

    // ---- the list and the search
    ListView1 = new ReportList;
    ListView1->setColumns({
        {QStringLiteral("姓名"), 80},
        {QStringLiteral("工作单位"), 250},
        {QStringLiteral("职务"), 80},
        {QStringLiteral("手机"), 130},
        {QStringLiteral("家庭电话"), 130},
        {QStringLiteral("办公电话"), 130},
    });
    ListView1->verticalHeader()->setDefaultSectionSize(25);
    CountLabel = new QLabel(countText(0));
    ComboBox2 = new QComboBox;
    ComboBox2->addItems({QStringLiteral("姓名"), QStringLiteral("工作单位"), QStringLiteral("职务")});
    ComboBox2->setCurrentIndex(0);
    EDIT14 = new QLineEdit;
    Button_Query = new QPushButton(QStringLiteral("检索定位"));
    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(CountLabel);
    searchRow->addStretch();
    searchRow->addWidget(ComboBox2);
    searchRow->addWidget(new QLabel(QStringLiteral("=")));
    searchRow->addWidget(EDIT14);
    searchRow->addWidget(Button_Query);

    // ---- the buttons
    Button_Add = new QPushButton(QStringLiteral(" 新  增"));
    Button_Up = new QPushButton(QStringLiteral(" 修  改 "));
    Button_save = new QPushButton(QStringLiteral(" 保  存 "));
    Button_reset = new QPushButton(QStringLiteral(" 取  消 "));
    Button_del = new QPushButton(QStringLiteral(" 删  除"));
    SpeedButton8 = new QPushButton(QStringLiteral(" 退  出"));
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {Button_Add, Button_Up, Button_save, Button_reset, Button_del, SpeedButton8})
        buttons->addWidget(b);
    buttons->addStretch();

    // ---- the photo
    Button_DownMap = new QPushButton(QStringLiteral("导 出 照 片"));
    Button_UPMap = new QPushButton(QStringLiteral("上 传 照 片"));
    Image1 = new QLabel;
    Image1->setFixedSize(180, 200);
    Image1->setFrameShape(QFrame::Box);
    Image1->setScaledContents(true);
    auto *photo = new QVBoxLayout;
    photo->addWidget(Button_DownMap);
    photo->addWidget(Button_UPMap);
    photo->addWidget(Image1);
    photo->addWidget(new QLabel(QStringLiteral("照片宽高比：180/200,30K以内")));
    photo->addStretch();

    // ---- the fields
    auto edit = [](int bytes) {
        auto *e = new QLineEdit;
        office::limitGbk(e, bytes);
        return e;
    };
    Edit1 = edit(10);
    Edit2 = edit(50);
    Edit3 = edit(20);
    Edit4 = edit(20);
    Edit5 = edit(20);
    Edit6 = edit(20);
    Edit7 = edit(20);
    Edit8 = edit(50);
    Edit9 = edit(10);
    Edit10 = edit(16);
    Edit11 = edit(16);
    Edit12 = edit(50);
    Edit13 = edit(100);
    ComboBox1 = new QComboBox;
    ComboBox1->addItems({QStringLiteral("男"), QStringLiteral("女")});
    // Index -1 means no sex is chosen, and saving refuses it.
    ComboBox1->setCurrentIndex(-1);

    auto *fields = new QGridLayout;
    auto field = [fields](int row, int col, const QString &caption, QWidget *w, int span = 1) {
        fields->addWidget(new QLabel(caption), row, col);
        fields->addWidget(w, row, col + 1, 1, span);
    };
    field(0, 0, QStringLiteral("姓  名"), Edit1);
    field(0, 2, QStringLiteral("性  别"), ComboBox1);
    field(1, 0, QStringLiteral("工作单位"), Edit2, 3);
    field(2, 0, QStringLiteral("职  务"), Edit3);
    field(2, 2, QStringLiteral("手  机"), Edit7);
    field(3, 0, QStringLiteral("办公电话"), Edit4);
    field(3, 2, QStringLiteral("传  真"), Edit5);
    field(4, 0, QStringLiteral("家庭电话"), Edit6);
    field(4, 2, QStringLiteral("邮政编码"), Edit9);
    field(5, 0, QStringLiteral("QQ号码"), Edit10);
    field(5, 2, QStringLiteral("MSN号码"), Edit11);
    field(6, 0, QStringLiteral("电子信箱"), Edit8);
    field(6, 2, QStringLiteral("公司网站"), Edit12);
    field(7, 0, QStringLiteral("家庭住址"), Edit13, 3);
    fields->setRowStretch(8, 1);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addLayout(buttons);
    bottom->addSpacing(8);
    bottom->addLayout(photo);
    bottom->addSpacing(8);
    bottom->addLayout(fields, 1);

    auto *top = new QVBoxLayout(this);
    top->addWidget(ListView1, 1);
    top->addLayout(searchRow);
    top->addLayout(bottom);
    resize(860, 680);

    // With auto-default off, pressing Enter in a field does not click one of the dialog's buttons.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);

    connect(ListView1, &ReportList::currentRowChanged, this, &TMyInfo_Dlg::ListView1SelectItem);
    connect(Button_Add, &QPushButton::clicked, this, &TMyInfo_Dlg::Button_AddClick);
    connect(Button_Up, &QPushButton::clicked, this, &TMyInfo_Dlg::Button_UpClick);
    connect(Button_save, &QPushButton::clicked, this, &TMyInfo_Dlg::Button_saveClick);
    connect(Button_reset, &QPushButton::clicked, this, &TMyInfo_Dlg::Button_resetClick);
    connect(Button_del, &QPushButton::clicked, this, &TMyInfo_Dlg::Button_delClick);
    connect(Button_UPMap, &QPushButton::clicked, this, &TMyInfo_Dlg::Button_UPMapClick);
    connect(Button_DownMap, &QPushButton::clicked, this, &TMyInfo_Dlg::Button_DownMapClick);
    connect(Button_Query, &QPushButton::clicked, this, &TMyInfo_Dlg::Button_QueryClick);
    connect(SpeedButton8, &QPushButton::clicked, this, &TMyInfo_Dlg::SpeedButton8Click);

    // The dialog starts in browse mode, with fields read-only and the photo upload hidden.
    setEditing(false);
}

// This order must match the values array in ShowContact, which pairs Edit1 with names, Edit2 with
// work_on, and so on to Edit13 with home_on. Reordering either side puts values into the wrong
// fields.
std::array<QLineEdit *, 13> TMyInfo_Dlg::edits() const
{
    return {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11, Edit12, Edit13};
}

QString TMyInfo_Dlg::countText(int n)
{
    return QStringLiteral("通讯录中共有[%1]条记录").arg(n);
}

void TMyInfo_Dlg::updateCount()
{
    CountLabel->setText(countText(ListView1->dataRowCount()));
}

// The list and the rights-based buttons are refilled at every showing, not only the first.
void TMyInfo_Dlg::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

// Every way of closing passes through here, including 退出, Escape and the window's close button. An
// unsaved entry is therefore dropped and the dialog left in browse mode.
void TMyInfo_Dlg::done(int result)
{
    // Closing while editing drops the entry, as " 取  消 " does.
    if (!ViewOnly)
        Button_resetClick();
    QDialog::done(result);
}

void TMyInfo_Dlg::FormShow()
{
    // Without the right, the edit buttons are hidden, but browsing, searching and exporting a
    // photo remain.
    const bool mayEdit = m_session.right(kEditRight);
    for (QPushButton *b : {Button_Add, Button_Up, Button_save, Button_del, Button_reset})
        b->setVisible(mayEdit);
    setEditing(false);
    LoadContacts();
}

void TMyInfo_Dlg::setEditing(bool editing)
{
    ViewOnly = !editing;
    Button_Add->setEnabled(!editing);
    Button_Up->setEnabled(!editing);
    Button_del->setEnabled(!editing);
    Button_save->setEnabled(editing);
    Button_reset->setEnabled(editing);
    // The selection cannot change while a contact is edited.
    for (QWidget *w : std::initializer_list<QWidget *>{ListView1, ComboBox2, EDIT14, Button_Query})
        w->setEnabled(!editing);
    // Upload is possible only while editing, export only while browsing.
    Button_UPMap->setVisible(editing);
    Button_DownMap->setVisible(!editing);
    for (QLineEdit *e : edits())
        e->setReadOnly(!editing);
    ComboBox1->setEnabled(editing);
}

// On a database error, the list stays empty and the count shows 0 after the message.
void TMyInfo_Dlg::LoadContacts()
{
    ListView1->clear();
    ClearFields();
    std::vector<QStringList> rows;
    try {
        for (const office::Contact &c : office::loadContacts(m_session.db()))
            rows.push_back(office::contactCells(c));
    } catch (const DbError &) {
        rows.clear();
        messenger().show(QStringLiteral("错误"), Messenger::Icon::Error,
                         QStringLiteral("数据异常错误!无法查询到通讯录的数据."), Messenger::Ok, Messenger::Ok);
    }
    ListView1->addRows(std::move(rows));
    updateCount();
    ViewOnly = true;
}

// A row outside the list, such as -1 when the selection is cleared, empties the fields.
void TMyInfo_Dlg::ListView1SelectItem(int row)
{
    if (row >= 0 && row < ListView1->count())
        ShowContact(row);
    else
        ClearFields();
}

void TMyInfo_Dlg::ShowContact(int row)
{
    // The fields come from the list's cells and are not read from the database again. Only the
    // photo is fetched by mid, and a failed fetch shows no photo.
    const office::Contact c = office::contactOfCells(ListView1->rowCells(row));
    const std::array<const QString *, 13> values{&c.names, &c.work_on, &c.zw, &c.worktel, &c.fax,
                                                 &c.hometel, &c.tel, &c.email, &c.mailnum, &c.qq,
                                                 &c.msn, &c.www, &c.home_on};
    const auto fields = edits();
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i]->setText(*values[i]);
    ComboBox1->setCurrentIndex(c.types);
    QByteArray photo;
    try {
        photo = office::loadPhoto(m_session.db(), c.mid);
    } catch (const DbError &) {
        photo.clear();
    }
    showPhoto(photo);
}

void TMyInfo_Dlg::showPhoto(const QByteArray &bytes)
{
    // The bytes are kept even when they do not decode as JPEG, so export writes exactly what was
    // loaded.
    m_photo = bytes;
    QPixmap picture;
    if (!bytes.isEmpty() && picture.loadFromData(bytes, "JPEG"))
        Image1->setPixmap(picture);
    else
        Image1->clear();
}

void TMyInfo_Dlg::ClearFields()
{
    for (QLineEdit *e : edits())
        e->clear();
    ComboBox1->setCurrentIndex(-1);
    showPhoto({});
}

void TMyInfo_Dlg::Button_AddClick()
{
    if (!m_session.right(kEditRight) || !ViewOnly)
        return;
    PhotoFile.clear();
    m_photoChosen = false;
    // false makes the next save insert a new contact.
    EditingContact = false;
    ClearFields();
    setEditing(true);
    ComboBox1->setCurrentIndex(-1);
}

void TMyInfo_Dlg::Button_UpClick()
{
    // Changing needs a selected row. EditingContact makes the save update that row's contact.
    if (!m_session.right(kEditRight) || !ViewOnly || ListView1->selectedDataRow() < 0)
        return;
    PhotoFile.clear();
    m_photoChosen = false;
    EditingContact = true;
    setEditing(true);
}

void TMyInfo_Dlg::Button_saveClick()
{
    if (ViewOnly)
        return;
    office::Contact c;
    c.names = text::trim(Edit1->text());
    // The name is checked first, then the sex, and nothing is written while either is missing.
    if (c.names.isEmpty()) {
        messenger().info(QStringLiteral("提示"), QStringLiteral("联系人[姓名]这一栏不能为空!"));
        return;
    }
    c.types = ComboBox1->currentIndex();
    if (c.types < 0) {
        messenger().info(QStringLiteral("提示"), QStringLiteral("请选择联系人的[性别]!"));
        return;
    }
    c.work_on = text::trim(Edit2->text());
    c.zw = text::trim(Edit3->text());
    c.worktel = text::trim(Edit4->text());
    c.fax = text::trim(Edit5->text());
    c.hometel = text::trim(Edit6->text());
    c.tel = text::trim(Edit7->text());
    c.email = text::trim(Edit8->text());
    c.mailnum = text::trim(Edit9->text());
    c.qq = text::trim(Edit10->text());
    c.msn = text::trim(Edit11->text());
    c.www = text::trim(Edit12->text());
    c.home_on = text::trim(Edit13->text());
    // The photo chosen while editing, else the stored one stays.
    const std::optional<QByteArray> photo = m_photoChosen ? std::optional<QByteArray>(m_photo) : std::nullopt;

    int row = -1;
    bool saved = false;
    try {
        if (EditingContact) {
            row = ListView1->selectedDataRow();
            // With no selected row, saved stays false and the error message is shown.
            if (row >= 0) {
                c.mid = ListView1->cell(row, office::kContactMidCell);
                // A contact deleted meanwhile is not made again.
                saved = office::updateContact(m_session.db(), m_session.OperatorNum, c, photo);
            }
            if (saved) {
                const QStringList cells = office::contactCells(c);
                // Only cells 0 through kContactTypesCell are rewritten; the row's other cells stay
                // as they were.
                for (int k = 0; k <= office::kContactTypesCell; ++k)
                    ListView1->setCell(row, k, cells[k]);
            }
        } else {
            c.mid = office::insertContact(m_session.db(), m_session.OperatorNum, c, photo);
            row = ListView1->addRow(office::contactCells(c));
            saved = true;
        }
    } catch (const DbError &) {
        saved = false;
    }
    if (!saved) {
        messenger().show(QStringLiteral("提示"), Messenger::Icon::Error, QStringLiteral("数据库异常错误,保存失败了!"),
                         Messenger::Ok, Messenger::Ok);
        return;
    }
    // The saved row is selected before resetting, so the reset shows it from its cells and returns
    // to browse mode.
    ListView1->selectRow(row);
    Button_resetClick();
}

void TMyInfo_Dlg::Button_resetClick()
{
    setEditing(false);
    PhotoFile.clear();
    m_photoChosen = false;
    const int row = ListView1->selectedDataRow();
    if (row >= 0)
        ShowContact(row);
    else
        ClearFields();
    updateCount();
}

void TMyInfo_Dlg::Button_delClick()
{
    if (!m_session.right(kEditRight) || !ViewOnly)
        return;
    const int row = ListView1->selectedDataRow();
    if (row < 0)
        return;
    const QString question = QStringLiteral("你确定要删除以下联系人吗?") + kCrLf + QString(27, u'-') + kCrLf
        + QStringLiteral("姓名:") + ListView1->cell(row, 0) + kCrLf + QStringLiteral("性别:")
        + ComboBox1->currentText() + kCrLf;
    if (!messenger().ask(QStringLiteral("提问"), question, Messenger::Icon::Information))
        return;
    bool deleted = false;
    try {
        deleted = office::deleteContact(m_session.db(), ListView1->cell(row, office::kContactMidCell));
    } catch (const DbError &) {
    }
    if (!deleted) {
        messenger().show(QStringLiteral("错误"), Messenger::Icon::Error, QStringLiteral("数据异常错误!删除失败."),
                         Messenger::Ok, Messenger::Ok);
        return;
    }
    // The fields are cleared after the row goes, because no row is then selected.
    ListView1->clearSelectionRow();
    ListView1->removeRow(row);
    ClearFields();
    updateCount();
}

void TMyInfo_Dlg::Button_UPMapClick()
{
    if (ViewOnly)
        return;
    // Photos can be chosen only in edit mode.
    const QString path = fileChooser().openFileName(this, QStringLiteral("上传照片"),
                                                    QStringLiteral("JPEG图像文件 (*.jpg *.JPG)"));
    if (path.isEmpty())
        return;
    QByteArray bytes;
    QPixmap picture;
    // A file over 30KB, or one that is not a readable JPEG, leaves the current photo unchanged.
    switch (office::readPhotoFile(path, &bytes, &picture)) {
    case office::PhotoCheck::Ok:
        // These bytes are what the save stores: the file is not read again.
        m_photo = bytes;
        m_photoChosen = true;
        PhotoFile = path;
        Image1->setPixmap(picture);
        break;
    case office::PhotoCheck::TooLarge:
        messenger().info(QStringLiteral("提示"), QStringLiteral("对不起，您上传的文件太大了，文件最大不能超过30KB"));
        break;
    case office::PhotoCheck::NotJpeg:
    case office::PhotoCheck::Unreadable:
        messenger().info(QStringLiteral("提示"), QStringLiteral("对不起，您选择的文件不是可以读取的JPEG图片"));
        break;
    }
}

void TMyInfo_Dlg::Button_DownMapClick()
{
    if (m_photo.isEmpty())
        return;
    const QString path = fileChooser().saveFileName(this, QStringLiteral("导出照片"), QStringLiteral("JPG (*.JPG *.jpg)"),
                                                    QStringLiteral("JPG"), true);
    if (path.isEmpty())
        return;
    // QSaveFile replaces the target only on commit. A short write therefore leaves any existing
    // file untouched.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(m_photo) == m_photo.size())
        f.commit();
}

void TMyInfo_Dlg::Button_QueryClick()
{
    const QString wanted = text::trim(EDIT14->text());
    const int rows = ListView1->dataRowCount();
    if (wanted.isEmpty() || rows == 0)
        return;
    // The combo index is used as the list column: 0 姓名, 1 工作单位, 2 职务.
    const int column = qMax(0, ComboBox2->currentIndex());
    const int selected = ListView1->selectedDataRow();
    // The search starts after the selection. With no selection, or with the last row selected, it
    // selects row 0 and starts there. With 5 rows and row 4 selected, it restarts at 0. It does
    // not wrap past the end: with row 2 selected and the only match in row 1, nothing is found.
    int from = selected + 1;
    if (selected < 0 || selected == rows - 1) {
        ListView1->selectRow(0);
        from = 0;
    }
    for (int r = from; r < rows; ++r) {
        // The match is a case-sensitive substring test on the trimmed text.
        if (ListView1->cell(r, column).contains(wanted, Qt::CaseSensitive)) {
            ListView1->selectRow(r);
            ListView1->scrollTo(ListView1->model()->index(r, 0), QAbstractItemView::EnsureVisible);
            return;
        }
    }
}

void TMyInfo_Dlg::SpeedButton8Click()
{
    close();
}
