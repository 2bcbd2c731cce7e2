// Times the parse and the Looper Table rows of one session file.
#include "session/commandsettings.h"
#include "session/sessionparser.h"
#include "study/looper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        QTextStream(stderr) << "usage: quenlor-bench-parse parse|table|both SETTINGS SESSION\n";
        return 2;
    }
    const QString phase = args.at(1);
    const CommandSettings settings = readCommandSettings(args.at(2));
    QElapsedTimer timer;
    timer.start();
    // Left to the process exit, as the awk side does not free its memory either.
    const Session &session = *new Session(parseSession(args.at(3), readSessionLines(args.at(3)), settings));
    const qint64 parseMs = timer.restart();
    qsizetype rows = 0;
    if (phase != QLatin1String("parse"))
        rows = buildTableRows(session, settings.commandWords()).size();
    const qint64 tableMs = timer.elapsed();
    if (phase == QLatin1String("both"))
        QTextStream(stdout) << "lines " << session.lineCount() << " rows " << rows << " parse_ms " << parseMs
                            << " table_ms " << tableMs << '\n';
    return 0;
}
