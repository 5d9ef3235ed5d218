// Export of a long list to .xlsx and reading it back, against a plain
// baseline measured in the same run: the same cells written as a
// tab-separated text file. The file is read back in a process of its own
// (this program started with --read), so that its peak memory (VmHWM) is
// the reading's alone; then this process reads it once more and checks
// every cell against the list. Goals: reading takes at most the time the
// export took, and the reading process at most 100 MiB at its peak. Never
// fails on a time.
//   bench_export [rows [export-only]]   (default 100000 rows)
#include "client/foundation/report/listexport.h"
#include "client/foundation/report/workbook.h"
#include "client/foundation/reportlist.h"
#include "common/runtimedir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <cstring>

namespace {

// Counts the progress reports the way the dialog would receive them.
class CountingProgress : public report::Progress {
public:
    void begin(const QString &, int) override {}
    bool advance(int) override
    {
        ++reports;
        return true;
    }
    void end() override {}
    int reports = 0;
};

double ms(QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The process's peak resident memory so far. Not getrusage's ru_maxrss:
// that one keeps the peak of the parent this process was forked from.
long peakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// --read FILE: reads the file's first sheet and prints
// "read <ms> <peak KiB before> <peak KiB after> <rows> <columns>".
int readOnly(const char *file)
{
    const long before = peakKiB();
    QElapsedTimer t;
    t.start();
    QString error;
    const auto sheet = workbook::readFirstSheet(QString::fromLocal8Bit(file), &error);
    const double took = ms(t);
    if (!sheet) {
        std::fprintf(stderr, "read failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("read %.1f %ld %ld %d %d\n", took, before, peakKiB(), sheet->usedRows(), sheet->usedColumns());
    return 0;
}

// What the export writes for a list cell (see report::writeListWorkbook):
// text columns as text, the others as typed input.
workbook::Cell expectedCell(const QString &value, bool textColumn)
{
    using namespace workbook;
    Cell c;
    if (value.isEmpty())
        return c;
    TypedValue v;
    v.kind = CellKind::Text;
    if (!textColumn)
        v = classifyTyped(value);
    c.kind = v.kind;
    c.text = v.kind == CellKind::Number ? numberText(v.number) : value;
    return c;
}

// Every cell of the sheet against the list; the first difference, or an
// empty text.
QString compareWithList(const workbook::Sheet &sheet, const ReportListModel &model, const QString &textMask)
{
    if (sheet.usedRows() != model.rowCount() + 1)
        return QStringLiteral("%1 rows read, %2 written").arg(sheet.usedRows()).arg(model.rowCount() + 1);
    if (sheet.usedColumns() != model.columnCount())
        return QStringLiteral("%1 columns read, %2 written").arg(sheet.usedColumns()).arg(model.columnCount());
    for (int c = 1; c <= model.columnCount(); ++c)
        if (sheet.text(1, c) != model.columns()[c - 1].title)
            return QStringLiteral("heading %1 reads \"%2\"").arg(c).arg(sheet.text(1, c));
    for (int r = 0; r < model.rowCount(); ++r) {
        for (int c = 1; c <= model.columnCount(); ++c) {
            const workbook::Cell want = expectedCell(model.cell(r, c - 1), textMask[c - 1] == u'1');
            const workbook::Cell got = sheet.cell(r + 2, c);
            if (got.kind != want.kind || got.text != want.text)
                return QStringLiteral("row %1, column %2 reads \"%3\" (kind %4), written \"%5\" (kind %6)")
                    .arg(r + 2).arg(c).arg(got.text).arg(int(got.kind)).arg(want.text).arg(int(want.kind));
        }
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    runtimedir::ensure(); // Qt wants a private run-time directory
    if (argc == 3 && std::strcmp(argv[1], "--read") == 0)
        return readOnly(argv[2]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    QTemporaryDir dir;

    // A fee-bills list: customer number, name, address, date, readings,
    // volume and money columns, a totals row at the end.
    ReportListModel model;
    model.setColumns({{QStringLiteral("用户户号")}, {QStringLiteral("用户姓名")},
                      {QStringLiteral("家庭住址")}, {QStringLiteral("抄表日期")},
                      {QStringLiteral("起方")}, {QStringLiteral("止方")}, {QStringLiteral("用水量")},
                      {QStringLiteral("水费")}, {QStringLiteral("附加费")}, {QStringLiteral("滞纳金")},
                      {QStringLiteral("合计")}});
    std::vector<QStringList> cells;
    cells.reserve(size_t(rows) + 1);
    for (int i = 0; i < rows; ++i) {
        const int start = 1000 + i % 700;
        const int used = 5 + i % 37;
        cells.push_back({QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')),
                         QStringLiteral("用户%1").arg(i), QStringLiteral("城关镇北街%1号").arg(i % 900),
                         QStringLiteral("2011-%1-15").arg(1 + i % 12, 2, 10, QLatin1Char('0')),
                         QString::number(start), QString::number(start + used), QString::number(used),
                         QStringLiteral("%1.%2").arg(used * 2).arg(i % 100, 2, 10, QLatin1Char('0')),
                         QStringLiteral("1.50"), QStringLiteral("0.00"),
                         QStringLiteral("%1.%2").arg(used * 2 + 1).arg(i % 100, 2, 10, QLatin1Char('0'))});
    }
    cells.push_back({QStringLiteral("合计:"), QStringLiteral("--")});
    model.appendRows(std::move(cells));

    // Baseline: the same cells as tab-separated text.
    QElapsedTimer t;
    t.start();
    {
        QFile f(dir.filePath(QStringLiteral("baseline.txt")));
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write the baseline file\n");
            return 1;
        }
        QTextStream out(&f);
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.rowCells(r).join(u'\t') << '\n';
    }
    const double baseline = ms(t);

    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    CountingProgress progress;
    t.restart();
    QString error;
    const QString textMask = QStringLiteral("11110000000");
    const auto result = report::writeListWorkbook(model, QStringLiteral("45935222222"), textMask, path,
                                                  &progress, &error);
    const double exported = ms(t);
    if (result != report::ExportResult::Written) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
        return 1;
    }

    if (argc > 2) {
        std::printf("export to .xlsx      %8.0f ms\n", exported);
        return 0;
    }

    // The reading alone, in a process of its own.
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read"), path});
    if (!reader.waitForFinished(600000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        std::fprintf(stderr, "the reading process failed\n");
        return 1;
    }
    const QList<QByteArray> fig = reader.readAllStandardOutput().trimmed().split(' ');
    if (fig.size() != 6 || fig[0] != "read") {
        std::fprintf(stderr, "the reading process said nothing useful\n");
        return 1;
    }
    const double read = fig[1].toDouble();
    const double beforeMiB = fig[2].toDouble() / 1024, peakMiB = fig[3].toDouble() / 1024;
    if (fig[4].toInt() != model.rowCount() + 1) {
        std::fprintf(stderr, "read back failed: %s rows\n", fig[4].constData());
        return 1;
    }

    // Every cell as the list has it (read here once more, not timed).
    const auto sheet = workbook::readFirstSheet(path, &error);
    if (!sheet) {
        std::fprintf(stderr, "read back failed: %s\n", qPrintable(error));
        return 1;
    }
    const QString difference = compareWithList(*sheet, model, textMask);
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "read back differs: %s\n", qPrintable(difference));
        return 1;
    }

    std::printf("rows                 %d (+ header and totals), %d columns\n", rows, model.columnCount());
    std::printf("baseline text file   %8.0f ms\n", baseline);
    std::printf("export to .xlsx      %8.0f ms  (%.1f x baseline, %.1f us per row, %d progress reports)\n",
                exported, exported / baseline, exported * 1000.0 / rows, progress.reports);
    std::printf("read back            %8.0f ms  (%.1f x baseline, %.2f x the export; goal <= 1.00: %s)\n", read,
                read / baseline, read / exported, read <= exported ? "met" : "NOT met");
    std::printf("reading process      %8.1f MiB at its peak (%.1f MiB before reading; goal <= 100: %s)\n", peakMiB,
                beforeMiB, peakMiB <= 100 ? "met" : "NOT met");
    std::printf("every cell read back as written: yes\n");
    std::printf("file size            %8lld KiB\n", QFileInfo(path).size() / 1024);
    return 0;
}
