#pragma once
// Office tools: each operator's sticky notes and notebook (TRemember_Dlg),
// the address book all operators share (TMyInfo_Dlg) and the home page's
// picture (TSelMap_Dlg). What the dialogs store and read lives here, apart
// from the windows, so it can be used and tested on its own.
//
// Sticky notes and notebook entries belong to one operator: every statement
// on them names the operator's number as well as the row, so one operator
// can neither read, change nor delete another's.
#include "common/database.h"

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QValidator>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

namespace shell {
class Dispatch;
}

namespace office {

// Fills the menu entries "记事本", "通讯录" and "自选背景图片" of "辅助工具",
// the main window's built-in home picture and its show-time step that puts
// the chosen picture (config.ini, BackMap) in its place.
void registerTools(shell::Dispatch &d);

// ---- sticky notes ----------------------------------------------------------

inline constexpr int kNoteLines = 100;

// The text without its line breaks (CR and LF dropped): a note is one line.
QString withoutLineBreaks(const QString &s);
// The stored text as the 100 lines of the sheet: split at line breaks (CR LF
// or LF), lines after the 100th dropped, missing ones empty.
QStringList splitNoteLines(const QString &stored);
// The 100 lines as stored: each without line breaks, followed by CR LF;
// missing lines empty, lines after the 100th dropped.
QString joinNoteLines(const QStringList &lines);

// The operator's 100 lines; 100 empty ones when nothing is stored. Throws
// DbError.
QStringList loadStickyNotes(const Database &db, const QString &userid);
// Stores the operator's 100 lines, inserting the row the first time.
// Throws DbError.
void saveStickyNotes(const Database &db, const QString &userid, const QStringList &lines);

// ---- notebook --------------------------------------------------------------

struct NoteListEntry {
    QString mid, dates, titlex;
};

enum class NoteSearch { All, Title, Body };

// The operator's entries, newest day first (entries of one day in the order
// they were made). Title and Body: those whose title or body contains
// `contains` as typed, without regard to case; '%' and '_' typed act as
// wildcards. Throws DbError.
std::vector<NoteListEntry> listNotes(const Database &db, const QString &userid, NoteSearch search,
                                     const QString &contains = {});

struct Note {
    QString titlex;  // trimmed
    QString texts;   // as stored
};
// The operator's entry mid; nullopt when the operator has no such entry.
// Throws DbError.
std::optional<Note> loadNote(const Database &db, const QString &userid, const QString &mid);
// A new entry of the operator; returns its mid. Throws DbError.
QString insertNote(const Database &db, const QString &userid, const QString &dates,
                   const QString &titlex, const QString &texts);
// Changes the operator's entry mid; false (nothing written) when the operator
// has no such entry. Throws DbError.
bool updateNote(const Database &db, const QString &userid, const QString &mid, const QString &dates,
                const QString &titlex, const QString &texts);
// Deletes the operator's entry mid; false when there was no such entry.
// Throws DbError.
bool deleteNote(const Database &db, const QString &userid, const QString &mid);

// Text of a text file: UTF-8 (a byte-order mark dropped), else GBK.
QString decodeTextFile(const QByteArray &bytes);

// ---- address book ----------------------------------------------------------

// The largest photo stored, in bytes (the message speaks of 30KB).
inline constexpr int kPhotoMaxBytes = 32000;

struct Contact {
    QString mid;      // empty for a contact not stored yet
    QString names, work_on, zw, worktel, fax, hometel, tel, www, mailnum, qq, msn, email, home_on;
    int types = -1;   // 0 "男", 1 "女", -1 none chosen
};

// A contact's row in the list: the shown cells names, work_on, zw, tel,
// hometel, worktel, then the hidden ones fax, home_on, www, email, mailnum,
// msn, qq, types and mid.
QStringList contactCells(const Contact &c);
Contact contactOfCells(const QStringList &cells);
inline constexpr int kContactTypesCell = 13;
inline constexpr int kContactMidCell = 14;

// Every contact (the photo aside) in the order they were made, texts
// trimmed. Throws DbError.
std::vector<Contact> loadContacts(const Database &db);
// The stored photo; empty when the contact has none (or is gone). Throws
// DbError.
QByteArray loadPhoto(const Database &db, const QString &mid);
// Stores a new contact saved by operator userid (texts trimmed here) with
// the photo, when one is given; returns its mid. Throws DbError.
QString insertContact(const Database &db, const QString &userid, const Contact &c,
                      const std::optional<QByteArray> &photo);
// Changes contact c.mid; the photo only when one is given, else the stored
// one stays. False (nothing written) when the contact is gone. Throws DbError.
bool updateContact(const Database &db, const QString &userid, const Contact &c,
                   const std::optional<QByteArray> &photo);
// False when the contact was gone already. Throws DbError.
bool deleteContact(const Database &db, const QString &mid);

enum class PhotoCheck { Ok, Unreadable, TooLarge, NotJpeg };
// Reads a chosen photo file once: its bytes (at most kPhotoMaxBytes) and the
// picture they decode to as JPEG.
PhotoCheck readPhotoFile(const QString &path, QByteArray *bytes, QPixmap *picture);

// ---- input limits ----------------------------------------------------------

// Accepts a text of at most `bytes` GBK bytes (a Chinese character counts
// two); typed or pasted text that would go past it is refused.
class GbkLimitValidator : public QValidator {
public:
    GbkLimitValidator(int bytes, QObject *parent) : QValidator(parent), m_bytes(bytes) {}
    State validate(QString &input, int &pos) const override;
    int limit() const { return m_bytes; }

private:
    int m_bytes;
};
// Puts a GbkLimitValidator of `bytes` on the edit.
void limitGbk(QLineEdit *edit, int bytes);

// Drops line breaks from what is typed or pasted.
class OneLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

// ---- home picture ----------------------------------------------------------

// The section and key of config.ini that name the chosen picture.
inline const QString kConfigSection = QStringLiteral("Config");
inline const QString kBackMapKey = QStringLiteral("BackMap");

// The picture of a file whose kind its name ends with: ".jpg" and ".jpeg"
// JPEG, ".bmp" bitmap (any case); nullopt for another kind or a file that
// does not read as that kind.
std::optional<QPixmap> loadPicture(const QString &path);
// The home page's own picture, shown while no other is chosen.
QPixmap builtinHomePicture();
// The BackMap path of config.ini; empty when there is none. False when the
// file cannot be read.
bool readBackMap(const QString &configPath, QString *path);
// Shows the picture named by BackMap in image; a missing key, a file gone or
// one that does not read leaves the picture on show. True when it changed.
bool loadHomePicture(const QString &configPath, QLabel *image);

} // namespace office
