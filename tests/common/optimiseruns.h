#pragma once

// A session to optimise and runs of it in the store, as Run Jobs leaves them,
// for the tests of Optimise in the core and in the window.

#include "runs/jobs.h"
#include "runs/runstore.h"
#include "session/commandsettings.h"
#include "setup.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>

// Rows "zoo" and "spe" to move and a picture, in the delivered command
// rules; each job writes its response y into out/LOOP.txt.
inline Setup optimiseSetup(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("case.ses"));
    Setup setup;
    if (!writeBytes(path, "vie zoo 1.00\nani spe 5\nwri png pictures/case.png\n"))
        return setup;
    setSession(setup, path, readCommandSettings(commandSettingsPath(QCoreApplication::applicationDirPath())));
    setup.responses = {*parseResponse(QStringLiteral("y=out/{loop}.txt"))};
    return setup;
}

// A run of `setup` in the store of `settingsDir`: one job per loop, no run
// directory. Per loop: a number is a job done with that value, "fail" a job
// that failed, "none" a job done without a value, empty a job not run.
// The run's folder, or empty when it could not be written.
inline QString writeOptimiseRun(const QString &settingsDir, const Setup &setup, const QStringList &outcomes)
{
    const NewRunFolder made =
        createRunFolder(runsStoreDir(settingsDir), QFileInfo(setup.session.path).completeBaseName());
    if (!made.error.isEmpty() || writeRunSetup(made.folder, setup) ||
        writeRunInfo(made.folder, newRunInfo(setup, QStringLiteral("animator"))))
        return {};
    const QDir run(made.folder);
    if (!run.mkpath(QStringLiteral("status")))
        return {};
    QByteArray jobs = "index\tdirectory\tloop\tfile\n";
    for (int i = 1; i <= outcomes.size(); ++i) {
        jobs += QByteArray::number(i) + "\t\t" + QByteArray::number(i) + '\t' +
                QStringLiteral("%1.ses").arg(i, 4, 10, QChar(u'0')).toUtf8() + '\n';
        const QString outcome = outcomes.at(i - 1);
        if (outcome.isEmpty())
            continue;
        if (writeJobStatus(made.folder, i,
                           jobStatusText(outcome == QLatin1String("fail") ? "3" : "0", utcNow())))
            return {};
        if (outcome != QLatin1String("fail") && outcome != QLatin1String("none") &&
            !writeFileMakingFolders(run.filePath(QStringLiteral("out/%1.txt").arg(i)),
                                    "y " + outcome.toUtf8()))
            return {};
    }
    return writeBytes(run.filePath(QStringLiteral("jobs.tsv")), jobs) ? made.folder : QString();
}
