#pragma once
// TMyInfo_Dlg "通讯录": the address book all operators share, with a photo per
// contact. Everybody browses, searches and exports photos; operators holding
// right 23 add, change and delete contacts and upload photos.
#include <QByteArray>
#include <QDialog>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ReportList;
class Session;

class TMyInfo_Dlg : public QDialog {
    Q_OBJECT
public:
    TMyInfo_Dlg(Session &session, QWidget *parent);

    // Every showing: the editing buttons by right 23, the list read again.
    void FormShow();
    // The selected contact into the fields (row -1: the fields emptied).
    void ListView1SelectItem(int row);
    // " 新  增", " 修  改 ": editing a new or the selected contact.
    void Button_AddClick();
    void Button_UpClick();
    // " 保  存 "
    void Button_saveClick();
    // " 取  消 ": back to browsing, nothing saved (also when the dialog closes).
    void Button_resetClick();
    // " 删  除"
    void Button_delClick();
    // "上 传 照 片": a JPEG file of at most 32000 bytes, read once.
    void Button_UPMapClick();
    // "导 出 照 片": the stored photo's bytes into a file, unchanged.
    void Button_DownMapClick();
    // "检索定位": the next contact whose chosen column contains the text,
    // starting over at the top after the last one.
    void Button_QueryClick();
    // " 退  出"
    void SpeedButton8Click();

    // Reads every contact into the list; browsing.
    void LoadContacts();
    void ShowContact(int row);
    // Empties Edit1 to Edit13, the gender and the photo.
    void ClearFields();

    // The count label's text for n contacts.
    static QString countText(int n);

    // Browsing: the fields cannot be changed.
    bool ViewOnly = true;
    // The fields hold the selected contact (true) or a new one.
    bool EditingContact = false;
    // The photo file chosen while editing; empty when none was.
    QString PhotoFile;

    ReportList *ListView1;
    QLabel *CountLabel;
    QComboBox *ComboBox2;
    QLineEdit *EDIT14;
    QPushButton *Button_Query;
    QPushButton *Button_Add, *Button_Up, *Button_save, *Button_reset, *Button_del, *SpeedButton8;
    QPushButton *Button_DownMap, *Button_UPMap;
    QLabel *Image1;
    // names, work_on, zw, worktel, fax, hometel, tel, email, mailnum, qq,
    // msn, www, home_on
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9, *Edit10, *Edit11,
        *Edit12, *Edit13;
    QComboBox *ComboBox1;

    // The photo of the shown contact as stored, or the chosen file's bytes
    // while editing; empty when there is none.
    const QByteArray &photoBytes() const { return m_photo; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    std::array<QLineEdit *, 13> edits() const;
    void setEditing(bool editing);
    void showPhoto(const QByteArray &bytes);
    void updateCount();

    Session &m_session;
    QByteArray m_photo;
    bool m_photoChosen = false;
};
