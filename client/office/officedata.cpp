/*
 * Stores and reads the office tools' data through Database, and supplies two line-edit validators.
 * Sticky notes are one text per operator, made of 100 lines that each end in CR LF; splitNoteLines
 * and joinNoteLines convert between that text and the sheet's lines. Notebook entries and contacts
 * are keyed by a mid held as a string. Each function taking a mid parses it as an integer first,
 * and a mid that does not parse returns nullopt, false or empty without touching the database. A
 * contact travels to and from the list as 15 cells through contactCells and contactOfCells, and
 * its photo is read and written apart from the texts.
 */
#include "office.h"

#include "common/text.h"

#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QStringDecoder>

namespace office {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Reads a row column by its Latin-1 name with Row::text, as opposed to the raw reads used for note
// bodies.
QString cellText(const Row &r, const char *col)
{
    return r.text(QString::fromLatin1(col));
}

// Wraps the photo bytes so they bind as a byte-array parameter in the insert and update
// statements.
QVariant photoValue(const QByteArray &bytes)
{
    return QVariant(bytes);
}

} // namespace

// ---- sticky notes ----------------------------------------------------------

QString withoutLineBreaks(const QString &s)
{
    // When the text has no CR or LF it comes back as given, with no copy made.
    if (!s.contains(u'\r') && !s.contains(u'\n'))
        return s;
    QString out = s;
    out.remove(u'\r');
    out.remove(u'\n');
    return out;
}

QStringList splitNoteLines(const QString &stored)
{
    QStringList lines;
    lines.reserve(kNoteLines);
    qsizetype from = 0;
    // Each pass takes one line up to the next LF and drops a trailing CR. For example "a\r\n\r\nb"
    // gives "a", "", "b", and 97 empty lines are then added. A final CR LF opens no extra line, so
    // the 100 lines joinNoteLines writes split back into exactly 100.
    while (lines.size() < kNoteLines && from < stored.size()) {
        qsizetype end = stored.indexOf(u'\n', from);
        if (end < 0)
            end = stored.size();
        QString line = stored.mid(from, end - from);
        if (line.endsWith(u'\r'))
            line.chop(1);
        lines << line;
        // This skips past the LF; when no LF was found, end is the size and the loop stops.
        from = end + 1;
    }
    while (lines.size() < kNoteLines)
        lines << QString();
    return lines;
}

QString joinNoteLines(const QStringList &lines)
{
    QString out;
    // Exactly 100 CR LF pairs are written whatever the input size, so the stored text always
    // splits back into the same 100 lines.
    for (int i = 0; i < kNoteLines; ++i) {
        if (i < lines.size())
            out += withoutLineBreaks(lines[i]);
        out += kCrLf;
    }
    return out;
}

QStringList loadStickyNotes(const Database &db, const QString &userid)
{
    const auto row = db.queryOne(QStringLiteral("select texts from oa_fastbook where userid = ?"), {userid});
    // With no row the empty text is split, which yields 100 empty lines.
    return splitNoteLines(row ? row->raw(QStringLiteral("texts")) : QString());
}

void saveStickyNotes(const Database &db, const QString &userid, const QStringList &lines)
{
    // This is an upsert on userid: the first save inserts the operator's row and later saves
    // replace its texts.
    db.exec(QStringLiteral("insert into oa_fastbook (userid, texts) values (?, ?)"
                           " on conflict (userid) do update set texts = excluded.texts"),
            {userid, joinNoteLines(lines)});
}

// ---- notebook --------------------------------------------------------------

std::vector<NoteListEntry> listNotes(const Database &db, const QString &userid, NoteSearch search,
                                     const QString &contains)
{
    QString sql = QStringLiteral("select mid, dates, titlex from oa_remember where userid = ?");
    QVariantList args{userid};
    // The operator's '%' and '_' are wildcards on purpose; no escape
    // character, so a typed '\' is an ordinary character.
    if (search == NoteSearch::Title)
        sql += QStringLiteral(" and titlex ilike ? escape ''");
    else if (search == NoteSearch::Body)
        sql += QStringLiteral(" and texts ilike ? escape ''");
    // The search text goes between wildcards, so "ab" becomes "%ab%" and matches it anywhere in
    // the title or body.
    if (search != NoteSearch::All)
        args << QStringLiteral("%") + contains + QStringLiteral("%");
    sql += QStringLiteral(" order by dates desc, mid");

    std::vector<NoteListEntry> out;
    db.each(sql, args, [&out](const Row &r) {
        out.push_back({cellText(r, "mid"), cellText(r, "dates"), cellText(r, "titlex")});
    });
    return out;
}

std::optional<Note> loadNote(const Database &db, const QString &userid, const QString &mid)
{
    bool ok = false;
    const int id = mid.toInt(&ok);
    if (!ok)
        return std::nullopt;
    // The userid condition means another operator's mid finds no row, which gives nullopt.
    const auto row = db.queryOne(QStringLiteral("select titlex, texts from oa_remember where mid = ? and userid = ?"),
                                 {id, userid});
    if (!row)
        return std::nullopt;
    // The title is read trimmed through text, while the body comes raw so its spacing and line
    // breaks stay as stored.
    return Note{row->text(QStringLiteral("titlex")), row->raw(QStringLiteral("texts"))};
}

QString insertNote(const Database &db, const QString &userid, const QString &dates, const QString &titlex,
                   const QString &texts)
{
    const auto row = db.queryOne(QStringLiteral("insert into oa_remember (dates, titlex, texts, userid)"
                                                " values (?, ?, ?, ?) returning mid"),
                                 {dates, titlex, texts, userid});
    // A row is expected because of "returning mid"; without one the new mid cannot be given back,
    // so this throws like any other database failure.
    if (!row)
        throw DbError(QStringLiteral("insert into oa_remember returned no row"));
    return row->text(QStringLiteral("mid"));
}

bool updateNote(const Database &db, const QString &userid, const QString &mid, const QString &dates,
                const QString &titlex, const QString &texts)
{
    bool ok = false;
    const int id = mid.toInt(&ok);
    if (!ok)
        return false;
    // True only when exactly one row changed; a mid that is gone or belongs to someone else
    // changes none.
    return db.exec(QStringLiteral("update oa_remember set dates = ?, titlex = ?, texts = ?"
                                  " where mid = ? and userid = ?"),
                   {dates, titlex, texts, id, userid}) == 1;
}

bool deleteNote(const Database &db, const QString &userid, const QString &mid)
{
    bool ok = false;
    const int id = mid.toInt(&ok);
    if (!ok)
        return false;
    return db.exec(QStringLiteral("delete from oa_remember where mid = ? and userid = ?"), {id, userid}) == 1;
}

QString decodeTextFile(const QByteArray &bytes)
{
    QByteArray body = bytes;
    // A UTF-8 byte-order mark is stripped before decoding so it does not end up as a character in
    // the text.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(body);
    // Any invalid UTF-8 sequence makes the whole file decode as GBK instead, starting from the
    // bytes as given.
    if (utf8.hasError())
        s = text::fromGbk(bytes);
    return s;
}

// ---- address book ----------------------------------------------------------

QStringList contactCells(const Contact &c)
{
    // These are 15 cells, in the order given in the header, and contactOfCells reads them back by
    // the same indexes. types -1 becomes an empty cell.
    return {c.names, c.work_on, c.zw, c.tel, c.hometel, c.worktel, c.fax, c.home_on, c.www, c.email,
            c.mailnum, c.msn, c.qq, c.types < 0 ? QString() : QString::number(c.types), c.mid};
}

Contact contactOfCells(const QStringList &cells)
{
    // Cells past the end of a short list read as empty, so a short row still gives a Contact.
    auto at = [&cells](int i) { return i < cells.size() ? cells[i] : QString(); };
    Contact c;
    c.names = at(0);
    c.work_on = at(1);
    c.zw = at(2);
    c.tel = at(3);
    c.hometel = at(4);
    c.worktel = at(5);
    c.fax = at(6);
    c.home_on = at(7);
    c.www = at(8);
    c.email = at(9);
    c.mailnum = at(10);
    c.msn = at(11);
    c.qq = at(12);
    bool ok = false;
    const int t = at(kContactTypesCell).toInt(&ok);
    // Only 0 and 1 are kept: "2", "" or "x" all give -1, meaning no gender chosen.
    c.types = ok && (t == 0 || t == 1) ? t : -1;
    c.mid = at(kContactMidCell);
    return c;
}

std::vector<Contact> loadContacts(const Database &db)
{
    std::vector<Contact> out;
    db.each(QStringLiteral("select mid, names, types, work_on, zw, worktel, fax, hometel, tel, www, mailnum,"
                           " qq, msn, email, home_on from oa_maninfo order by mid"),
            {}, [&out](const Row &r) {
                Contact c;
                c.mid = cellText(r, "mid");
                c.names = cellText(r, "names");
                // A types value that cannot be read as an integer gives -1, the same as none
                // chosen.
                c.types = int(r.integer(QStringLiteral("types"), -1));
                c.work_on = cellText(r, "work_on");
                c.zw = cellText(r, "zw");
                c.worktel = cellText(r, "worktel");
                c.fax = cellText(r, "fax");
                c.hometel = cellText(r, "hometel");
                c.tel = cellText(r, "tel");
                c.www = cellText(r, "www");
                c.mailnum = cellText(r, "mailnum");
                c.qq = cellText(r, "qq");
                c.msn = cellText(r, "msn");
                c.email = cellText(r, "email");
                c.home_on = cellText(r, "home_on");
                out.push_back(std::move(c));
            });
    return out;
}

QByteArray loadPhoto(const Database &db, const QString &mid)
{
    bool ok = false;
    const int id = mid.toInt(&ok);
    if (!ok)
        return {};
    // A contact whose map is null matches no row, the same as a contact that is gone, and so gives
    // an empty array.
    const auto row = db.queryOne(QStringLiteral("select map from oa_maninfo where mid = ? and map is not null"), {id});
    return row ? row->value(QStringLiteral("map")).toByteArray() : QByteArray();
}

namespace {

// The text columns in the order of the statements below, trimmed.
QVariantList contactTexts(const Contact &c)
{
    QVariantList v;
    for (const QString *s : {&c.names, &c.work_on, &c.zw, &c.worktel, &c.fax, &c.hometel, &c.tel, &c.www,
                             &c.mailnum, &c.qq, &c.msn, &c.email, &c.home_on})
        v << (s->isNull() ? QStringLiteral("") : text::trim(*s));
    return v;
}

const QString kTextColumns = QStringLiteral("names, work_on, zw, worktel, fax, hometel, tel, www, mailnum, qq, msn,"
                                            " email, home_on");

} // namespace

QString insertContact(const Database &db, const QString &userid, const Contact &c,
                      const std::optional<QByteArray> &photo)
{
    // Parameters come in column order: userid, types, the 13 texts of contactTexts, then map,
    // which is 16 in all and matches the 16 placeholders.
    QVariantList args{userid, c.types};
    args << contactTexts(c);
    // With no photo, map gets a null QVariant typed as a byte array.
    args << (photo ? photoValue(*photo) : QVariant(QMetaType(QMetaType::QByteArray)));
    const auto row = db.queryOne(QStringLiteral("insert into oa_maninfo (userid, types, ") + kTextColumns
                                     + QStringLiteral(", map) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                                                      " returning mid"),
                                 args);
    if (!row)
        throw DbError(QStringLiteral("insert into oa_maninfo returned no row"));
    return row->text(QStringLiteral("mid"));
}

bool updateContact(const Database &db, const QString &userid, const Contact &c,
                   const std::optional<QByteArray> &photo)
{
    bool ok = false;
    const int id = c.mid.toInt(&ok);
    if (!ok)
        return false;
    QString sql = QStringLiteral("update oa_maninfo set userid = ?, types = ?, names = ?, work_on = ?, zw = ?,"
                                 " worktel = ?, fax = ?, hometel = ?, tel = ?, www = ?, mailnum = ?, qq = ?,"
                                 " msn = ?, email = ?, home_on = ?");
    QVariantList args{userid, c.types};
    args << contactTexts(c);
    // The map column is set only when a photo is given, so an update without one leaves the stored
    // photo untouched.
    if (photo) {
        sql += QStringLiteral(", map = ?");
        args << photoValue(*photo);
    }
    sql += QStringLiteral(" where mid = ?");
    args << id;
    return db.exec(sql, args) == 1;
}

bool deleteContact(const Database &db, const QString &mid)
{
    bool ok = false;
    const int id = mid.toInt(&ok);
    if (!ok)
        return false;
    return db.exec(QStringLiteral("delete from oa_maninfo where mid = ?"), {id}) == 1;
}

PhotoCheck readPhotoFile(const QString &path, QByteArray *bytes, QPixmap *picture)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return PhotoCheck::Unreadable;
    // One byte more than allowed tells a file that is too large.
    const QByteArray data = f.read(kPhotoMaxBytes + 1);
    if (data.size() > kPhotoMaxBytes)
        return PhotoCheck::TooLarge;
    if (f.error() != QFileDevice::NoError)
        return PhotoCheck::Unreadable;
    QImage image;
    // The bytes must decode as JPEG whatever the file's name ends with; only then are they and the
    // picture handed out.
    if (!image.loadFromData(data, "JPEG"))
        return PhotoCheck::NotJpeg;
    if (bytes)
        *bytes = data;
    if (picture)
        *picture = QPixmap::fromImage(image);
    return PhotoCheck::Ok;
}

// ---- input limits ----------------------------------------------------------

QValidator::State GbkLimitValidator::validate(QString &input, int &) const
{
    // Invalid makes the line edit refuse the change outright. With a limit of 4, "中文" is accepted
    // and "中文a" is refused.
    return text::gbkLength(input) <= m_bytes ? Acceptable : Invalid;
}

void limitGbk(QLineEdit *edit, int bytes)
{
    // The edit owns the validator, so it is destroyed with the edit.
    edit->setValidator(new GbkLimitValidator(bytes, edit));
}

QValidator::State OneLineValidator::validate(QString &input, int &pos) const
{
    // The cursor is moved back by the line breaks that stood before it. For example "ab\ncd" with
    // pos 4 becomes "abcd" with pos 3, so the cursor stays after 'c'.
    const QString before = input.left(pos);
    const QString kept = withoutLineBreaks(before);
    pos -= int(before.size() - kept.size());
    input = withoutLineBreaks(input);
    // The result is always Acceptable, because the input has already been cleaned.
    return Acceptable;
}

} // namespace office
