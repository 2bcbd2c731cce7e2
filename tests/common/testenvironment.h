#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QTemporaryDir>

// Points the user's profile at a temporary folder so no test touches the real
// home or Recent.xml; the folder goes when the object does.
class TestProfile
{
public:
    TestProfile()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("USERPROFILE", m_dir.path().toLocal8Bit());
        qunsetenv("GNS_APPLICATION");
    }
    QString path() const { return m_dir.path(); }
    QString settingsDir() const { return m_dir.path() + QStringLiteral("/.quenlor/"); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
