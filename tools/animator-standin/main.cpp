// A stand-in for Animator, small enough to read in one sitting.
//
//   animator-standin --host RECORD PROGRAM [ARGUMENTS...]
//       Starts PROGRAM with GNS_APPLICATION in its environment, keeps all it
//       writes on standard output in RECORD and carries out each line at
//       once: "wri txt" lines answer the barriers of a hosted run.
//   animator-standin -s FILE
//       Keeps a copy of FILE in $ANIMATOR_STANDIN_KEEP (or the folder
//       animator-standin in the temporary folder), then carries out the
//       file's lines: the first one writes the started marker.
//       $ANIMATOR_STANDIN_DELAY_MS holds it back that long first, as a
//       slow start of Animator would. A line "standin sleep MS" waits
//       until MS milliseconds have passed since it started,
//       "standin exit CODE" ends it there with that code unless it is 0. With
//       $ANIMATOR_STANDIN_RECORD set, a line "start|end MS-SINCE-EPOCH FILE PID"
//       is appended to that file as it starts and ends.
//
// Both modes follow "opt cdi" and write a small picture for "wri png FILE"
// (jpg, gif, bmp, ...) and a placeholder for "wri avi FILE" (mp4, ...), so a
// study's results can be looked at without Animator;
// $ANIMATOR_STANDIN_NO_OUTPUTS leaves them out.
#include "player.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdlib>

namespace {

// The offscreen platform complains about a runtime folder it never uses;
// the stand-in's standard error is for what it did.
void quietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("QStandardPaths:")))
        return;
    QTextStream(stderr) << qFormatLogMessage(type, context, message) << '\n';
}

int host(const QString &recordPath, const QString &program, const QStringList &arguments)
{
    QFile record(recordPath);
    if (!record.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream(stderr) << "animator-standin: cannot write " << recordPath << '\n';
        return 2;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GNS_APPLICATION"), QStringLiteral("animator-standin"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    if (!child.waitForStarted(-1)) {
        QTextStream(stderr) << "animator-standin: cannot start " << program << '\n';
        return 127;
    }
    child.closeWriteChannel();

    Player player;
    QByteArray partial;
    auto take = [&] {
        const QByteArray chunk = child.readAllStandardOutput();
        record.write(chunk);
        partial += chunk;
        qsizetype start = 0;
        for (qsizetype end = partial.indexOf('\n'); end >= 0; end = partial.indexOf('\n', start)) {
            player.play(partial.mid(start, end - start));
            start = end + 1;
        }
        partial.remove(0, start);
    };
    while (child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(-1);
        take();
    }
    take();
    record.close();
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 128;
}

const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();

// One write per line on a file opened for appending, so the lines of
// stand-ins running at once never mix.
void record(const char *what, const QString &sessionFile)
{
    const QString path = qEnvironmentVariable("ANIMATOR_STANDIN_RECORD");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(QByteArray(what) + ' ' + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' ' +
               QFileInfo(sessionFile).fileName().toLocal8Bit() + ' ' +
               QByteArray::number(QCoreApplication::applicationPid()) + '\n');
}

// "standin sleep MS" and "standin exit CODE"; false for any other line.
bool standinLine(const QByteArray &line, const QString &sessionFile)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() != 3 || words.at(0) != "standin")
        return false;
    if (words.at(1) == "sleep") {
        const qint64 left = words.at(2).toLongLong() - (QDateTime::currentMSecsSinceEpoch() - startedAt);
        QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, left)));
    } else if (words.at(1) == "exit" && words.at(2).toInt() != 0) {
        record("end", sessionFile);
        std::exit(words.at(2).toInt());
    }
    return true;
}

int standalone(const QString &sessionFile)
{
    record("start", sessionFile);
    if (const int delay = qEnvironmentVariableIntValue("ANIMATOR_STANDIN_DELAY_MS"); delay > 0)
        QThread::msleep(static_cast<unsigned long>(delay));
    QFile file(sessionFile);
    if (!file.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "animator-standin: cannot read " << sessionFile << '\n';
        return 2;
    }
    QString keepDir = qEnvironmentVariable("ANIMATOR_STANDIN_KEEP");
    if (keepDir.isEmpty())
        keepDir = QDir::tempPath() + QStringLiteral("/animator-standin");
    QDir().mkpath(keepDir);
    const QString copy = keepDir + u'/' + QFileInfo(sessionFile).fileName();
    QFile::remove(copy);
    // The copy is whole before Animator reports that it started.
    if (!QFile::copy(sessionFile, copy))
        QTextStream(stderr) << "animator-standin: cannot keep a copy in " << keepDir << '\n';
    else
        QTextStream(stderr) << "animator-standin: kept " << copy << '\n';
    Player player;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (!standinLine(line, sessionFile))
            player.play(line);
    }
    record("end", sessionFile);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Pictures need fonts, so a GUI application, but never a screen; Qt's own
    // options stay with the program a hosted run starts.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    char *appArgv[] = {argv[0], platform, offscreen, nullptr};
    int appArgc = 3;
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(appArgc, appArgv);
    if (args.size() == 2 && args.at(0) == QLatin1String("-s"))
        return standalone(args.at(1));
    if (args.size() >= 3 && args.at(0) == QLatin1String("--host"))
        return host(args.at(1), args.at(2), args.mid(3));
    QTextStream(stderr) << "usage: animator-standin --host RECORD PROGRAM [ARGUMENTS...]\n"
                           "       animator-standin -s FILE\n";
    return 2;
}
