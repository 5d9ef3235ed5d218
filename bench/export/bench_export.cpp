// Export of a long list to .xlsx and reading it back, against a plain
// baseline measured in the same run: the same cells written as a
// tab-separated text file. Never fails on a time.
//   bench_export [rows [export-only]]   (default 100000 rows)
#include "client/foundation/report/listexport.h"
#include "client/foundation/report/workbook.h"
#include "client/foundation/reportlist.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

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

} // namespace

int main(int argc, char **argv)
{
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
    const auto result = report::writeListWorkbook(model, QStringLiteral("45935222222"),
                                                  QStringLiteral("11110000000"), path, &progress, &error);
    const double exported = ms(t);
    if (result != report::ExportResult::Written) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
        return 1;
    }

    if (argc > 2) {
        std::printf("export to .xlsx      %8.0f ms\n", exported);
        return 0;
    }
    t.restart();
    const auto sheet = workbook::readFirstSheet(path, &error);
    const double read = ms(t);
    if (!sheet || sheet->usedRows() != model.rowCount() + 1) {
        std::fprintf(stderr, "read back failed: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("rows                 %d (+ header and totals), %d columns\n", rows, model.columnCount());
    std::printf("baseline text file   %8.0f ms\n", baseline);
    std::printf("export to .xlsx      %8.0f ms  (%.1f x baseline, %.1f us per row, %d progress reports)\n",
                exported, exported / baseline, exported * 1000.0 / rows, progress.reports);
    std::printf("read back            %8.0f ms  (%.1f x baseline)\n", read, read / baseline);
    std::printf("file size            %8lld KiB\n", QFileInfo(path).size() / 1024);
    return 0;
}
