// A stand-in for Animator, small enough to read in one sitting.
//
//   animator-standin --host RECORD PROGRAM [ARGUMENTS...]
//       Starts PROGRAM with GNS_APPLICATION in its environment, keeps all it
//       writes on standard output in RECORD and carries out each "wri txt"
//       line at once, which answers the barriers of a hosted run.
//   animator-standin -s FILE
//       Keeps a copy of FILE in $ANIMATOR_STANDIN_KEEP (or the folder
//       animator-standin in the temporary folder), then carries out the
//       file's first line when it is a "wri txt" line: the started marker.
//       $ANIMATOR_STANDIN_DELAY_MS holds it back that long first, as a
//       slow start of Animator would.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <optional>

namespace {

struct WriteRequest
{
    QString path;
    QByteArray text;
};

QByteArray unquoted(QByteArray text)
{
    text = text.trimmed();
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.mid(1, text.size() - 2);
    return text;
}

// "[selection:]wri txt PATH TEXT", PATH either in single quotes or up to the last blank.
std::optional<WriteRequest> writeRequest(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    const qsizetype at = line.indexOf("wri txt ");
    if (at < 0 || (at > 0 && line.at(at - 1) != ':'))
        return std::nullopt;
    const QByteArray rest = line.mid(at + 8).trimmed();
    WriteRequest request;
    if (rest.startsWith('\'')) {
        const qsizetype close = rest.indexOf('\'', 1);
        if (close < 0)
            return std::nullopt;
        request.path = QString::fromLocal8Bit(rest.mid(1, close - 1));
        request.text = unquoted(rest.mid(close + 1));
    } else {
        const qsizetype blank = rest.lastIndexOf(' ');
        if (blank < 0)
            return std::nullopt;
        request.path = QString::fromLocal8Bit(rest.left(blank));
        request.text = unquoted(rest.mid(blank + 1));
    }
    return request;
}

void carryOut(const WriteRequest &request)
{
    QFile file(request.path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(request.text + '\n');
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

    QByteArray partial;
    auto take = [&] {
        const QByteArray chunk = child.readAllStandardOutput();
        record.write(chunk);
        partial += chunk;
        qsizetype start = 0;
        for (qsizetype end = partial.indexOf('\n'); end >= 0; end = partial.indexOf('\n', start)) {
            if (const auto request = writeRequest(partial.mid(start, end - start)))
                carryOut(*request);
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

int standalone(const QString &sessionFile)
{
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
    if (const auto request = writeRequest(file.readLine()))
        carryOut(*request);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.at(0) == QLatin1String("-s"))
        return standalone(args.at(1));
    if (args.size() >= 3 && args.at(0) == QLatin1String("--host"))
        return host(args.at(1), args.at(2), args.mid(3));
    QTextStream(stderr) << "usage: animator-standin --host RECORD PROGRAM [ARGUMENTS...]\n"
                           "       animator-standin -s FILE\n";
    return 2;
}
