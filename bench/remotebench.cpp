// What a cluster prints for a study of many arrays, parsed as a watch round
// parses it: `remotebench sacct|squeue FILE`, or `remotebench make N FILE`
// to write sacct output for N arrays of four tasks each.
#include "runs/remote.h"

#include <QFile>
#include <QTextStream>

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    const QByteArray what = argv[1];
    if (what == "make" && argc == 4) {
        QFile out(QString::fromLocal8Bit(argv[3]));
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        const int arrays = QByteArray(argv[2]).toInt();
        for (int id = 0; id < arrays; ++id)
            for (int task = 0; task < 4; ++task)
                out.write(QByteArray::number(100000 + id) + '_' + QByteArray::number(task) +
                          (task == 3 ? "|PENDING\n" : "|COMPLETED\n"));
        return 0;
    }
    QFile in(QString::fromLocal8Bit(argv[2]));
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray text = in.readAll();
    const QStringList ids = what == "sacct" ? parseSacctActive(text) : parseSqueue(text);
    QTextStream(stdout) << ids.size() << " arrays\n";
    return 0;
}
