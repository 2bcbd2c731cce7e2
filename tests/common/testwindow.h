#pragma once

#include "quenlor.h"
#include "recentstore.h"
#include "scriptedprompts.h"
#include "testenvironment.h"

#include <QBuffer>
#include <QDir>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <memory>

// A fresh main window whose questions are answered by `prompts`.
inline std::unique_ptr<Quenlor> makeTestWindow(ScriptedPrompts *&prompts)
{
    auto window = std::make_unique<Quenlor>();
    auto scripted = std::make_unique<ScriptedPrompts>();
    prompts = scripted.get();
    window->setPrompts(std::move(scripted));
    return window;
}

// A window for runs: its executable box offers `executables` (through the
// profile's Recent.xml) and what it sends Animator goes to `out`.
inline std::unique_ptr<Quenlor> makeRunWindow(const TestProfile &profile, const QStringList &executables,
                                              ScriptedPrompts *&prompts, QBuffer &out)
{
    QDir().mkpath(profile.settingsDir());
    if (!executables.isEmpty() &&
        !writeRecentStore(recentStorePath(profile.settingsDir()), {{}, executables}))
        QTest::qFail("cannot write the executables into Recent.xml", __FILE__, __LINE__);
    auto window = makeTestWindow(prompts);
    out.close();
    out.setData(QByteArray());
    out.open(QIODevice::WriteOnly);
    window->setCommandOutput(&out);
    return window;
}

// A run as the Run button starts it, waited for until the window shows how
// it ended (or `timeout` passed).
inline void runToEnd(Quenlor &window, int timeout = 120000)
{
    QSignalSpy done(&window, &Quenlor::runDone);
    window.runSessionFile();
    if (window.runInProgress())
        done.wait(timeout);
}

inline QTableWidget *looperTable(const Quenlor &window)
{
    return window.findChild<QTableWidget *>(QStringLiteral("LP_TBV_VariableValueTable"));
}
