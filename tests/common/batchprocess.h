#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What one quenlor-batch (or any program) run gave.
struct BatchOutcome
{
    int status = -1; // -1: it did not end in time
    QByteArray out;
    QByteArray err;
};

// Runs `program` in `home`, which also stands for the user's profile, so that
// nothing of the real settings folder is read or written; never Animator's host.
inline BatchOutcome runBatch(const QString &program, const QString &home, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("USERPROFILE"), home);
    env.remove(QStringLiteral("GNS_APPLICATION"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    process.start(program, arguments);
    if (!process.waitForFinished(300000))
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}
