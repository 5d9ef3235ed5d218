#include "reportoutput.h"

#include "filechooser.h"

#include <QApplication>
#include <QDir>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace report {

namespace {

ReportOutput *g_output = nullptr;

QWidget *dialogParent(QWidget *parent)
{
    return parent ? parent : QApplication::activeWindow();
}

void preparePrinter(QPrinter &printer, const ReportDocument &doc)
{
    printer.setPageLayout(doc.pageLayout());
    printer.setDocName(doc.name());
    printer.setCreator(QStringLiteral("qnwatch"));
}

} // namespace

bool PreviewOutput::output(const ReportDocument &doc)
{
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, doc);
    QPrintPreviewDialog dialog(&printer, dialogParent(m_parent));
    dialog.setWindowTitle(QStringLiteral("打印预览"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&doc](QPrinter *p) { doc.render(p); });
    dialog.exec();
    return true;
}

bool PrinterOutput::output(const ReportDocument &doc)
{
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, doc);
    QPrintDialog dialog(&printer, dialogParent(m_parent));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    return doc.render(&printer);
}

bool writePdf(const ReportDocument &doc, const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(600);
    writer.setPageLayout(doc.pageLayout());
    writer.setTitle(doc.name());
    writer.setCreator(QStringLiteral("qnwatch"));
    return doc.render(&writer);
}

bool PdfOutput::output(const ReportDocument &doc)
{
    return writePdf(doc, m_path);
}

bool SavePdfOutput::output(const ReportDocument &doc)
{
    const QString path = fileChooser().saveFileName(dialogParent(m_parent), QStringLiteral("保存为PDF"),
                                                    QStringLiteral("PDF文件 (*.pdf)"),
                                                    QStringLiteral("pdf"), true);
    return !path.isEmpty() && writePdf(doc, path);
}

CaptureOutput::CaptureOutput(QString dir) : m_dir(std::move(dir)), m_previous(g_output)
{
    QDir().mkpath(m_dir);
    setReportOutput(this);
}

CaptureOutput::~CaptureOutput()
{
    setReportOutput(m_previous);
}

bool CaptureOutput::output(const ReportDocument &doc)
{
    const QString path = QDir(m_dir).filePath(QStringLiteral("print-%1.pdf").arg(files.size() + 1));
    const bool ok = writePdf(doc, path);
    files.append(path);
    names.append(doc.name());
    pageCounts.append(doc.pageCount());
    return ok;
}

ReportOutput &reportOutput()
{
    static PreviewOutput preview;
    return g_output ? *g_output : preview;
}

void setReportOutput(ReportOutput *o)
{
    g_output = o;
}

bool show(const ReportDocument &doc)
{
    return reportOutput().output(doc);
}

} // namespace report
