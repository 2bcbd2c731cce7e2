// Prints what the directory search finds, one absolute path a line, so the
// walk can be timed against other tools on the same tree.
#include "platform/directorywalk.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        QFile err;
        if (err.open(stderr, QIODevice::WriteOnly))
            err.write("usage: quenlor-bench-dirwalk ROOT PATTERN\n");
        return 2;
    }
    const DirectoryWalkResult result = walkDirectories(args.at(1), args.at(2));
    QByteArray out;
    for (const QString &path : result.paths) {
        out += path.toLocal8Bit();
        out += '\n';
    }
    QFile file;
    if (!file.open(stdout, QIODevice::WriteOnly) || file.write(out) != out.size())
        return 1;
    return 0;
}
