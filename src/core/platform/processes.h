#pragma once

#include <QString>

// Whether the process `pid` that started at `startMark` still runs. The mark
// tells a pid handed on to a new process from the one recorded: where the
// system gives marks, a pid without one, or with another, is not believed.
bool processAlive(qint64 pid, const QString &startMark);
QString processStartMark(qint64 pid);
