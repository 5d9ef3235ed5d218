// Reading the first sheet of an .xlsx workbook through liborcus.
//
// liborcus calls back for shared strings, numbers, booleans, formula results
// and cell formats; number formats arrive after the cells, so dates are told
// apart only at the end. It drops inline strings (t="inlineStr", as written
// by streaming writers) and string cells without a formula (t="str" holding
// only a value, as some generators write plain text) without a call: those
// cells are read from the sheet's XML part afterwards.
#include "workbook_p.h"

#include <QXmlStreamReader>

#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <unordered_map>

namespace workbook::detail {

namespace {

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;
using orcus::spreadsheet::col_t;
using orcus::spreadsheet::color_elem_t;
using orcus::spreadsheet::row_t;

struct RawCell {
    enum Kind : unsigned char { None, Shared, Str, Num, Bool };
    Kind kind = None;
    bool flag = false;
    int xf = -1;
    unsigned sst = 0;
    double num = 0;
    std::string str;
};

struct RawSheet {
    std::vector<std::vector<RawCell>> rows;

    RawCell &at(row_t row, col_t col)
    {
        if (row < 0 || col < 0 || row >= 1048576 || col >= 16384) {
            static RawCell sink;
            sink = RawCell{};
            return sink;
        }
        if (rows.size() <= size_t(row))
            rows.resize(size_t(row) + 1);
        auto &r = rows[size_t(row)];
        if (r.size() <= size_t(col))
            r.resize(size_t(col) + 1);
        return r[size_t(col)];
    }
};

class SharedStrings : public iface::import_shared_strings {
public:
    std::vector<std::string> strings;

    size_t append(std::string_view s) override
    {
        strings.emplace_back(s);
        return strings.size() - 1;
    }
    size_t add(std::string_view s) override { return append(s); }
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(color_elem_t, color_elem_t, color_elem_t, color_elem_t) override {}
    void append_segment(std::string_view s) override { m_segments.append(s); }
    size_t commit_segments() override
    {
        strings.push_back(std::move(m_segments));
        m_segments.clear();
        return strings.size() - 1;
    }

private:
    std::string m_segments;
};

// Keeps only what tells dates apart: the number format of every cell format.
class Styles : public iface::import_styles {
public:
    std::vector<size_t> xfNumberFormat;                // cell format -> number format id
    std::unordered_map<size_t, std::string> codes;     // number format id -> code

    void set_font_count(size_t) override {}
    void set_font_bold(bool) override {}
    void set_font_italic(bool) override {}
    void set_font_name(std::string_view) override {}
    void set_font_size(double) override {}
    void set_font_underline(ss::underline_t) override {}
    void set_font_underline_width(ss::underline_width_t) override {}
    void set_font_underline_mode(ss::underline_mode_t) override {}
    void set_font_underline_type(ss::underline_type_t) override {}
    void set_font_underline_color(color_elem_t, color_elem_t, color_elem_t, color_elem_t) override {}
    void set_font_color(color_elem_t, color_elem_t, color_elem_t, color_elem_t) override {}
    void set_strikethrough_style(ss::strikethrough_style_t) override {}
    void set_strikethrough_type(ss::strikethrough_type_t) override {}
    void set_strikethrough_width(ss::strikethrough_width_t) override {}
    void set_strikethrough_text(ss::strikethrough_text_t) override {}
    size_t commit_font() override { return m_fonts++; }
    void set_fill_count(size_t) override {}
    void set_fill_pattern_type(ss::fill_pattern_t) override {}
    void set_fill_fg_color(color_elem_t, color_elem_t, color_elem_t, color_elem_t) override {}
    void set_fill_bg_color(color_elem_t, color_elem_t, color_elem_t, color_elem_t) override {}
    size_t commit_fill() override { return m_fills++; }
    void set_border_count(size_t) override {}
    void set_border_style(ss::border_direction_t, ss::border_style_t) override {}
    void set_border_color(ss::border_direction_t, color_elem_t, color_elem_t, color_elem_t,
                          color_elem_t) override {}
    void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override {}
    size_t commit_border() override { return m_borders++; }
    void set_cell_hidden(bool) override {}
    void set_cell_locked(bool) override {}
    void set_cell_print_content(bool) override {}
    void set_cell_formula_hidden(bool) override {}
    size_t commit_cell_protection() override { return m_protections++; }
    void set_number_format_count(size_t) override {}
    void set_number_format_identifier(size_t id) override { m_formatId = id; }
    void set_number_format_code(std::string_view s) override { m_formatCode = s; }
    size_t commit_number_format() override
    {
        codes[m_formatId] = m_formatCode;
        m_formatId = 0;
        m_formatCode.clear();
        return m_numberFormats++;
    }
    void set_cell_xf_count(size_t) override {}
    void set_cell_style_xf_count(size_t) override {}
    void set_dxf_count(size_t) override {}
    void set_xf_font(size_t) override {}
    void set_xf_fill(size_t) override {}
    void set_xf_border(size_t) override {}
    void set_xf_protection(size_t) override {}
    void set_xf_number_format(size_t index) override { m_xfFormat = index; }
    void set_xf_style_xf(size_t) override {}
    void set_xf_apply_alignment(bool) override {}
    void set_xf_horizontal_alignment(ss::hor_alignment_t) override {}
    void set_xf_vertical_alignment(ss::ver_alignment_t) override {}
    size_t commit_cell_xf() override
    {
        xfNumberFormat.push_back(m_xfFormat);
        m_xfFormat = 0;
        return xfNumberFormat.size() - 1;
    }
    size_t commit_cell_style_xf() override
    {
        m_xfFormat = 0;
        return m_styleXfs++;
    }
    size_t commit_dxf() override
    {
        m_xfFormat = 0;
        return m_dxfs++;
    }
    void set_cell_style_count(size_t) override {}
    void set_cell_style_name(std::string_view) override {}
    void set_cell_style_xf(size_t) override {}
    void set_cell_style_builtin(size_t) override {}
    void set_cell_style_parent_name(std::string_view) override {}
    size_t commit_cell_style() override { return m_cellStyles++; }

    bool isDate(int xf) const
    {
        if (xf < 0 || size_t(xf) >= xfNumberFormat.size())
            return false;
        const size_t id = xfNumberFormat[size_t(xf)];
        const auto it = codes.find(id);
        const QString code = it == codes.end() ? QString() : QString::fromStdString(it->second);
        return isDateFormat(int(id), code);
    }

private:
    size_t m_fonts = 0, m_fills = 0, m_borders = 0, m_protections = 0, m_numberFormats = 0;
    size_t m_styleXfs = 0, m_dxfs = 0, m_cellStyles = 0;
    size_t m_formatId = 0;
    std::string m_formatCode;
    size_t m_xfFormat = 0;
};

class GlobalSettings : public iface::import_global_settings {
public:
    QDate origin{1899, 12, 30};
    void set_origin_date(int year, int month, int day) override { origin = QDate(year, month, day); }
    void set_default_formula_grammar(ss::formula_grammar_t) override {}
    ss::formula_grammar_t get_default_formula_grammar() const override
    {
        return ss::formula_grammar_t::xlsx;
    }
    void set_character_set(orcus::character_set_t) override {}
};

// A1-style addresses of formulas; only needed so that formula cells pass.
class References : public iface::import_reference_resolver {
public:
    static ss::src_address_t parse(std::string_view s)
    {
        ss::src_address_t a{0, 0, 0};
        const auto bang = s.rfind('!');
        if (bang != std::string_view::npos)
            s = s.substr(bang + 1);
        size_t i = 0;
        int col = 0, row = 0;
        while (i < s.size() && s[i] == '$')
            ++i;
        while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
            col = col * 26 + ((s[i] | 0x20) - 'a' + 1);
            ++i;
        }
        while (i < s.size() && s[i] == '$')
            ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            row = row * 10 + (s[i] - '0');
            ++i;
        }
        a.row = row - 1;
        a.column = col - 1;
        return a;
    }
    ss::src_address_t resolve_address(std::string_view address) override { return parse(address); }
    ss::src_range_t resolve_range(std::string_view range) override
    {
        const auto colon = range.find(':');
        ss::src_range_t r;
        r.first = parse(range.substr(0, colon));
        r.last = colon == std::string_view::npos ? r.first : parse(range.substr(colon + 1));
        return r;
    }
};

class Formula : public iface::import_formula {
public:
    explicit Formula(RawSheet *sheet) : m_sheet(sheet) {}
    void set_position(row_t row, col_t col) override
    {
        m_row = row;
        m_col = col;
        m_result = RawCell{};
    }
    void set_formula(ss::formula_grammar_t, std::string_view) override {}
    void set_shared_formula_index(size_t) override {}
    void set_result_string(std::string_view value) override
    {
        m_result.kind = RawCell::Str;
        m_result.str = value;
    }
    void set_result_value(double value) override
    {
        m_result.kind = RawCell::Num;
        m_result.num = value;
    }
    void set_result_bool(bool value) override
    {
        m_result.kind = RawCell::Bool;
        m_result.flag = value;
    }
    void set_result_empty() override { m_result.kind = RawCell::None; }
    void commit() override
    {
        if (!m_sheet)
            return;
        RawCell &c = m_sheet->at(m_row, m_col);
        const int xf = c.xf;
        c = std::move(m_result);
        c.xf = xf;
        m_result = RawCell{};
    }

private:
    RawSheet *m_sheet;
    row_t m_row = 0;
    col_t m_col = 0;
    RawCell m_result;
};

// The first sheet records its cells; later sheets are read into nothing.
class SheetSink : public iface::import_sheet {
public:
    explicit SheetSink(RawSheet *sheet) : m_sheet(sheet), m_formula(sheet) {}

    iface::import_formula *get_formula() override { return &m_formula; }
    void set_auto(row_t row, col_t col, std::string_view s) override
    {
        if (!m_sheet)
            return;
        RawCell &c = m_sheet->at(row, col);
        c.kind = RawCell::Str;
        c.str = s;
    }
    void set_string(row_t row, col_t col, ss::string_id_t id) override
    {
        if (!m_sheet)
            return;
        RawCell &c = m_sheet->at(row, col);
        c.kind = RawCell::Shared;
        c.sst = id;
    }
    void set_value(row_t row, col_t col, double value) override
    {
        if (!m_sheet)
            return;
        RawCell &c = m_sheet->at(row, col);
        c.kind = RawCell::Num;
        c.num = value;
    }
    void set_bool(row_t row, col_t col, bool value) override
    {
        if (!m_sheet)
            return;
        RawCell &c = m_sheet->at(row, col);
        c.kind = RawCell::Bool;
        c.flag = value;
    }
    void set_date_time(row_t row, col_t col, int year, int month, int day, int hour, int minute,
                       double second) override
    {
        if (!m_sheet)
            return;
        RawCell &c = m_sheet->at(row, col);
        const QDateTime at(QDate(year, month, day), QTime(hour, minute).addMSecs(qint64(second * 1000)));
        c.kind = RawCell::Str;
        c.str = at.time() == QTime(0, 0) ? at.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString()
                                         : at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    }
    void set_format(row_t row, col_t col, size_t xf) override
    {
        if (m_sheet)
            m_sheet->at(row, col).xf = int(xf);
    }
    void set_format(row_t, col_t, row_t, col_t, size_t) override {}
    void fill_down_cells(row_t, col_t, row_t) override {}
    ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

private:
    RawSheet *m_sheet;
    Formula m_formula;
};

class Factory : public iface::import_factory {
public:
    SharedStrings strings;
    Styles styles;
    GlobalSettings settings;
    RawSheet first;
    QString firstName;

    iface::import_global_settings *get_global_settings() override { return &settings; }
    iface::import_shared_strings *get_shared_strings() override { return &strings; }
    iface::import_styles *get_styles() override { return &styles; }
    iface::import_reference_resolver *get_reference_resolver(ss::formula_ref_context_t) override
    {
        return &m_references;
    }
    iface::import_sheet *append_sheet(ss::sheet_t index, std::string_view name) override
    {
        if (index == 0) {
            firstName = QString::fromUtf8(name.data(), qsizetype(name.size()));
            return &m_first;
        }
        return &m_other;
    }
    iface::import_sheet *get_sheet(std::string_view name) override
    {
        return QString::fromUtf8(name.data(), qsizetype(name.size())) == firstName ? &m_first : &m_other;
    }
    iface::import_sheet *get_sheet(ss::sheet_t index) override
    {
        return index == 0 ? &m_first : &m_other;
    }
    void finalize() override {}

private:
    References m_references;
    SheetSink m_first{&first};
    SheetSink m_other{nullptr};
};

// ---- inline strings ---------------------------------------------------------

QByteArray zipEntry(const orcus::zip_archive &zip, const QString &name)
{
    std::vector<unsigned char> buf;
    const QByteArray n = name.toUtf8();
    if (!zip.read_file_entry(std::string_view(n.constData(), size_t(n.size())), buf))
        return {};
    return QByteArray(reinterpret_cast<const char *>(buf.data()), qsizetype(buf.size()));
}

// The target of the relationship `id` (or of the first one of `type`) in a
// relationships part, as a path inside the package.
QString relationTarget(const QByteArray &rels, const QString &baseDir, const QString &id,
                       const QString &typeSuffix)
{
    QXmlStreamReader xml(rels);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship"))
            continue;
        const auto a = xml.attributes();
        if (!id.isEmpty() ? a.value(QLatin1String("Id")) != id
                          : !a.value(QLatin1String("Type")).endsWith(typeSuffix))
            continue;
        const QString target = a.value(QLatin1String("Target")).toString();
        if (target.startsWith(u'/'))
            return target.mid(1);
        QStringList parts = baseDir.isEmpty() ? QStringList() : baseDir.split(u'/');
        for (const QString &p : target.split(u'/')) {
            if (p == QLatin1String("..")) {
                if (!parts.isEmpty())
                    parts.removeLast();
            } else if (p != QLatin1String(".")) {
                parts.append(p);
            }
        }
        return parts.join(u'/');
    }
    return {};
}

QString dirOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString fileOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The package path of the first worksheet.
QString firstSheetPart(const orcus::zip_archive &zip)
{
    QString book = relationTarget(zipEntry(zip, QStringLiteral("_rels/.rels")), QString(), QString(),
                                  QStringLiteral("/officeDocument"));
    if (book.isEmpty())
        book = QStringLiteral("xl/workbook.xml");
    QString rid;
    QXmlStreamReader xml(zipEntry(zip, book));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
            for (const auto &a : xml.attributes())
                if (a.name() == QLatin1String("id") && a.namespaceUri().endsWith(QLatin1String("/relationships")))
                    rid = a.value().toString();
            break;
        }
    }
    if (rid.isEmpty())
        return {};
    const QString rels = dirOf(book) + QStringLiteral("/_rels/") + fileOf(book) + QStringLiteral(".rels");
    return relationTarget(zipEntry(zip, rels), dirOf(book), rid, QString());
}

// "B12" -> row 11, column 1 (from 0); false when it is no cell address.
bool parseRef(QStringView ref, int &row, int &col)
{
    int c = 0, r = 0;
    qsizetype i = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        ++i;
    }
    const qsizetype digits = i;
    while (i < ref.size() && ref[i].isDigit()) {
        r = r * 10 + (ref[i].unicode() - u'0');
        ++i;
    }
    if (c == 0 || i == digits || i != ref.size())
        return false;
    row = r - 1;
    col = c - 1;
    return true;
}

// Adds the inline-string cells of the sheet XML to the raw sheet, and the
// values of t="str" cells that liborcus left empty (no formula).
void readInlineStrings(const QByteArray &sheetXml, RawSheet &sheet)
{
    QXmlStreamReader xml(sheetXml);
    int row = -1, col = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            const auto r = xml.attributes().value(QLatin1String("r"));
            row = r.isEmpty() ? row + 1 : r.toInt() - 1;
            col = -1;
        } else if (xml.name() == QLatin1String("c")) {
            const auto attrs = xml.attributes();
            int r = row, c = col + 1;
            if (const auto ref = attrs.value(QLatin1String("r")); !ref.isEmpty())
                parseRef(ref, r, c);
            col = c;
            const auto type = attrs.value(QLatin1String("t"));
            if (type == QLatin1String("str")) {
                // <c t="str"><v>..</v></c>; with a formula liborcus has the value.
                std::string value;
                bool found = false;
                int depth = 1;
                while (depth > 0 && !xml.atEnd()) {
                    xml.readNext();
                    if (xml.isStartElement()) {
                        if (xml.name() == QLatin1String("v")) {
                            value = xml.readElementText().toStdString();
                            found = true;
                            continue;
                        }
                        ++depth;
                    } else if (xml.isEndElement()) {
                        --depth;
                    }
                }
                RawCell &cell = sheet.at(r, c);
                if (found && cell.kind == RawCell::None) {
                    cell.kind = RawCell::Str;
                    cell.str = std::move(value);
                }
                continue;
            }
            if (type != QLatin1String("inlineStr"))
                continue;
            // <c t="inlineStr"><is><t>..</t> or runs <r><t>..</t></r>, phonetic
            // runs <rPh> left out.
            std::string text;
            int depth = 1;
            bool phonetic = false;
            while (depth > 0 && !xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    if (xml.name() == QLatin1String("t") && !phonetic) {
                        text += xml.readElementText().toStdString();
                        continue;
                    }
                    ++depth;
                    if (xml.name() == QLatin1String("rPh"))
                        phonetic = true;
                } else if (xml.isEndElement()) {
                    --depth;
                    if (xml.name() == QLatin1String("rPh"))
                        phonetic = false;
                }
            }
            RawCell &cell = sheet.at(r, c);
            cell.kind = RawCell::Str;
            cell.str = std::move(text);
        }
    }
}

} // namespace

std::optional<Sheet> readXlsx(const QByteArray &data, QString &error)
{
    Factory factory;
    try {
        orcus::orcus_xlsx filter(&factory);
        filter.read_stream(std::string_view(data.constData(), size_t(data.size())));

        orcus::zip_archive_stream_blob stream(reinterpret_cast<const uint8_t *>(data.constData()),
                                              size_t(data.size()));
        orcus::zip_archive zip(&stream);
        zip.load();
        const QString part = firstSheetPart(zip);
        if (!part.isEmpty()) {
            const QByteArray xml = zipEntry(zip, part);
            if (xml.contains("inlineStr") || xml.contains("\"str\"") || xml.contains("'str'"))
                readInlineStrings(xml, factory.first);
        }
    } catch (const std::exception &e) {
        error = QStringLiteral("xlsx: %1").arg(QString::fromLocal8Bit(e.what()));
        return std::nullopt;
    }

    Sheet sheet;
    sheet.name = factory.firstName;
    const auto &strings = factory.strings.strings;
    for (size_t r = 0; r < factory.first.rows.size(); ++r) {
        const auto &row = factory.first.rows[r];
        for (size_t c = 0; c < row.size(); ++c) {
            const RawCell &raw = row[c];
            Cell cell;
            switch (raw.kind) {
            case RawCell::None:
                continue;
            case RawCell::Shared:
                if (raw.sst >= strings.size())
                    continue;
                cell.kind = CellKind::Text;
                cell.text = QString::fromStdString(strings[raw.sst]);
                break;
            case RawCell::Str:
                cell.kind = CellKind::Text;
                cell.text = QString::fromStdString(raw.str);
                break;
            case RawCell::Num:
                cell.number = raw.num;
                if (factory.styles.isDate(raw.xf)) {
                    cell.kind = CellKind::Date;
                    cell.text = serialDateText(raw.num, factory.settings.origin);
                } else {
                    cell.kind = CellKind::Number;
                    cell.text = numberText(raw.num);
                }
                break;
            case RawCell::Bool:
                cell.kind = CellKind::Bool;
                cell.number = raw.flag ? 1 : 0;
                cell.text = raw.flag ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                break;
            }
            sheet.set(int(r) + 1, int(c) + 1, std::move(cell));
        }
    }
    return sheet;
}

} // namespace workbook::detail
