#pragma once
// Services the server's dialogs use that tests replace: the local clock, the
// file choosers and the launcher of outside programs. The program installs
// the Qt versions; tests pass fakes that record and answer.
#include <QByteArray>
#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QWidget;

class LocalClock {
public:
    virtual ~LocalClock() = default;
    virtual QDateTime now() = 0;
};

class SystemClock : public LocalClock {
public:
    QDateTime now() override { return QDateTime::currentDateTime(); }
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // The file the operator confirmed, or an empty text when cancelled.
    // filter: "备份文件(*.bak)|*.bak" form; defaultSuffix without the dot.
    virtual QString saveFile(QWidget *parent, const QString &proposedName, const QString &filter,
                             const QString &defaultSuffix) = 0;
    virtual QString openFile(QWidget *parent, const QString &filter, const QString &defaultSuffix) = 0;
};

class QtFileChooser : public FileChooser {
public:
    QString saveFile(QWidget *parent, const QString &proposedName, const QString &filter,
                     const QString &defaultSuffix) override;
    QString openFile(QWidget *parent, const QString &filter, const QString &defaultSuffix) override;
};

struct ProcessResult {
    bool started = false;
    bool crashed = false;
    bool timedOut = false;
    int exitCode = -1;
    QByteArray errorOutput; // for the developer's eyes; never shown to the operator
    bool ok() const { return started && !crashed && !timedOut && exitCode == 0; }
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Runs program with its arguments (each handed over as it is, no shell in
    // between) and the given environment, and waits for it to end.
    virtual ProcessResult run(const QString &program, const QStringList &arguments,
                              const QProcessEnvironment &environment) = 0;
};

// Runs the program while the event loop goes on (the login service keeps
// answering), with standard input closed so it can never wait for a prompt,
// and kills it after timeoutMs.
class QtProcessLauncher : public ProcessLauncher {
public:
    explicit QtProcessLauncher(int timeoutMs = 4 * 60 * 60 * 1000) : m_timeoutMs(timeoutMs) {}
    ProcessResult run(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment) override;

private:
    int m_timeoutMs;
};
