#pragma once
// Stand-ins for the shell's outside services.
#include "client/foundation/session.h"
#include "client/foundation/shell/services.h"

#include <QStringList>

// The system clock, or a fixed time once set.
class TestClock : public LocalClock {
public:
    QDateTime now() const override { return m_fixed.isValid() ? m_fixed : QDateTime::currentDateTime(); }
    void set(const QDateTime &t) { m_fixed = t; }

private:
    QDateTime m_fixed;
};

class RecordingLauncher : public shell::Launcher {
public:
    bool startProgram(const QString &program, const QStringList &args) override
    {
        started << (QStringList{program} + args).join(u' ');
        return true;
    }
    bool openDocument(const QString &path) override
    {
        opened << path;
        return true;
    }
    QStringList started;
    QStringList opened;
};
