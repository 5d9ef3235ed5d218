#pragma once
// File and folder choosers. Every dialog that asks for a file name asks
// fileChooser(), so tests can answer with a path instead of a window.
#include <QList>
#include <QString>

class QWidget;

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Each returns the chosen path, empty when the operator cancelled.
    // Filters are in Qt's form: "EXCEL文件 (*.xlsx)". A file name typed
    // without a suffix gets defaultSuffix.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &filter,
                                 const QString &defaultSuffix, bool confirmOverwrite) = 0;
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &filter) = 0;
    virtual QString directory(QWidget *parent, const QString &caption) = 0;
};

// The file dialogs on screen.
class QtFileChooser : public FileChooser {
public:
    QString saveFileName(QWidget *parent, const QString &caption, const QString &filter,
                         const QString &defaultSuffix, bool confirmOverwrite) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &filter) override;
    QString directory(QWidget *parent, const QString &caption) override;
};

// Answers from a queue (an empty answer, or an empty queue, is a cancel) and
// records what was asked. Installs itself while it lives.
class QueuedFileChooser : public FileChooser {
public:
    enum class Kind { Save, Open, Directory };
    struct Request {
        Kind kind;
        QString caption;
        QString filter;
        QString defaultSuffix;
        bool confirmOverwrite = false;
    };

    QueuedFileChooser();
    ~QueuedFileChooser() override;

    QString saveFileName(QWidget *parent, const QString &caption, const QString &filter,
                         const QString &defaultSuffix, bool confirmOverwrite) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &filter) override;
    QString directory(QWidget *parent, const QString &caption) override;

    QList<QString> answers;
    QList<Request> requests;

private:
    QString next();
    FileChooser *m_previous;
};

// The program's chooser: a QtFileChooser unless another was installed.
FileChooser &fileChooser();
// Installs c (not owned); nullptr puts the on-screen one back.
void setFileChooser(FileChooser *c);
