#pragma once

#include <QProcessEnvironment>
#include <QString>

// Who runs Quenlor and where its per-user files live.
struct UserEnvironment
{
    QString userName;
    QString computerName;
    QString profileDir;
    bool hosted = false; // started by Animator, which reads our standard output

    QString settingsDir() const { return profileDir + QStringLiteral("/.quenlor/"); }
};

UserEnvironment
readUserEnvironment(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
