#pragma once
// Where a print goes. Every print of the client calls report::show(doc):
// by default the preview window, from which the operator prints; tests
// install a CaptureOutput, which writes each print to a PDF file instead.
#include "reportdocument.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace report {

class ReportOutput {
public:
    virtual ~ReportOutput() = default;
    // Shows, prints or writes the document; false when it failed or the
    // operator cancelled.
    virtual bool output(const ReportDocument &doc) = 0;
};

// The preview window (QPrintPreviewDialog), modal, with printing from it,
// opened with the pages fitted to its width.
class PreviewOutput : public ReportOutput {
public:
    explicit PreviewOutput(QWidget *parent = nullptr) : m_parent(parent) {}
    bool output(const ReportDocument &doc) override;

private:
    QWidget *m_parent;
};

// The print dialog, then the chosen printer.
class PrinterOutput : public ReportOutput {
public:
    explicit PrinterOutput(QWidget *parent = nullptr) : m_parent(parent) {}
    bool output(const ReportDocument &doc) override;

private:
    QWidget *m_parent;
};

// One PDF file.
class PdfOutput : public ReportOutput {
public:
    explicit PdfOutput(QString path) : m_path(std::move(path)) {}
    bool output(const ReportDocument &doc) override;

private:
    QString m_path;
};

// Asks for a file name (fileChooser(), "PDF文件 (*.pdf)") and writes the
// document there; false when cancelled or not written.
class SavePdfOutput : public ReportOutput {
public:
    explicit SavePdfOutput(QWidget *parent = nullptr) : m_parent(parent) {}
    bool output(const ReportDocument &doc) override;

private:
    QWidget *m_parent;
};

// Writes the document to a PDF file; false when the file cannot be written.
bool writePdf(const ReportDocument &doc, const QString &path);

// Installs itself as the program's output while it lives and writes every
// print to "<dir>/print-N.pdf" (N from 1), recording the files and the
// documents' names and page counts.
class CaptureOutput : public ReportOutput {
public:
    explicit CaptureOutput(QString dir);
    ~CaptureOutput() override;
    bool output(const ReportDocument &doc) override;

    QStringList files;
    QStringList names;
    QList<int> pageCounts;

private:
    QString m_dir;
    ReportOutput *m_previous;
};

// The program's output: a PreviewOutput unless another was installed.
ReportOutput &reportOutput();
// Installs o (not owned); nullptr puts the preview back.
void setReportOutput(ReportOutput *o);
// reportOutput().output(doc).
bool show(const ReportDocument &doc);

} // namespace report
