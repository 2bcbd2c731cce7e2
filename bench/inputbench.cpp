// Reads one input of the bounded-input benchmarks the way Quenlor does:
//   quenlor-bench-inputs settings SETTINGS
//   quenlor-bench-inputs session SETTINGS SESSION
// "session" reads, parses, builds the table rows, fills every line with the
// first loop's values and makes the lines a save writes.
#include "session/commandsettings.h"
#include "session/sessionparser.h"
#include "session/sessionwriter.h"
#include "study/looper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.size() < 3 || (args.at(1) == QLatin1String("session") && args.size() < 4)) {
        QTextStream(stderr) << "usage: quenlor-bench-inputs settings SETTINGS | session SETTINGS SESSION\n";
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    const CommandSettings settings = readCommandSettings(args.at(2));
    qsizetype checks = 0;
    for (const auto &rule : settings.rules)
        checks += rule.size();
    out << "settings_ms " << timer.restart() << " commands " << settings.rules.size() << " checks " << checks;
    if (args.at(1) == QLatin1String("session")) {
        const Session session = parseSession(args.at(3), readSessionLines(args.at(3)), settings);
        const qint64 parseMs = timer.restart();
        const QList<TableRow> rows = buildTableRows(session, settings.commandWords());
        const qint64 tableMs = timer.restart();
        qsizetype filled = 0;
        for (int line = 0; line < session.lineCount(); ++line)
            filled += session.filledLine(line, [&rows](int row) { return rows.at(row).value; }).size();
        const qint64 fillMs = timer.restart();
        const qsizetype saved = sessionFileLines(session).size();
        out << " parse_ms " << parseMs << " table_ms " << tableMs << " fill_ms " << fillMs << " save_ms "
            << timer.elapsed() << " lines " << session.lineCount() << " rows " << rows.size() << " filled "
            << filled << " saved " << saved;
    }
    out << '\n';
    return 0;
}
