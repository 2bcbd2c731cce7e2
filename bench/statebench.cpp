// Writes and reads GUI state files: the largest set-up we plan for, damaged
// files, and the same files through the toolkit's plain inflate and DOM.
#include "files/guistatefile.h"
#include "session/commandsettings.h"
#include "session/sessionparser.h"
#include "study/looper.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <zlib.h>

namespace {

// Four separate commands, picked by main from the first argument, which meet only through files on
// disk. One fills a GuiState from a session and writes it, one puts together a malformed or
// extreme file, and the other two each time one way of loading the file they are given. Their
// results go to this shared stream, and what each returns becomes the exit code. The stream is
// buffered, so text may not appear until it is destroyed at exit.
QTextStream out(stdout);

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Puts the length in front as four big-endian bytes, the layout qCompress writes: 4096 becomes 00
// 00 10 00. It is not compared with the body, which lets damage() pair a stream with a false
// length.
QByteArray prefixed(quint32 length, const QByteArray &body)
{
    QByteArray head(4, '\0');
    head[0] = char(length >> 24);
    head[1] = char(length >> 16);
    head[2] = char(length >> 8);
    head[3] = char(length);
    return head + body;
}

// zlib stream of `size` blanks, made in pieces.
QByteArray blanks(qint64 size)
{
    // The empty braces null zalloc, zfree and opaque, which deflateInit reads; null makes zlib use
    // its own allocator.
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    const QByteArray chunk(1 << 20, ' ');
    QByteArray result;
    char buffer[1 << 16];
    qint64 left = size;
    int flush = Z_NO_FLUSH;
    // The test comes last so that a size of 0 still gets its Z_FINISH call. 256 MiB takes 256
    // rounds of 1 MiB, and the last one brings left to 0 and ends the stream.
    do {
        const qint64 n = qMin<qint64>(left, chunk.size());
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        z.avail_in = uInt(n);
        // A full buffer means deflate may hold more output, so it is called again until it leaves
        // room. Moving on sooner could drop unread input or the end of the stream.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            result.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return result;
}

int make(const QStringList &args)
{
    // make SETTINGS SESSION LOOPS DIRS OUT [study]
    const CommandSettings settings = readCommandSettings(args.at(0));
    // A study's values instead of long distinct paths: a third of the rows
    // as in the file, a third stepping through 100 numbers, a third through
    // the file's value with a suffix, as a generated grid leaves them.
    const bool study = args.value(5) == QLatin1String("study");
    const QList<TableRow> tableRows = buildTableRows(
        parseSession(args.at(1), readSessionLines(args.at(1)), settings), settings.commandWords());
    const Session session = parseSession(args.at(1), readSessionLines(args.at(1)), settings);
    const int loops = args.at(2).toInt();
    const int dirs = args.at(3).toInt();
    GuiState state;
    state.hasFile = true;
    state.fileType = QStringLiteral("Content");
    state.fileName = QStringLiteral("largest.ses");
    for (int i = 0; i < session.lineCount(); ++i)
        state.lines.append(session.lineWithOwnValues(i));
    const int rows = session.rowCount();
    for (int c = 0; c < loops; ++c) {
        QStringList loop;
        // Either this loop or the one below fills the cells, depending on study. tableRows is read
        // with the session's row index, so it needs an entry for every session row.
        for (int r = 0; study && r < rows; ++r) {
            const QString &value = tableRows.at(r).value;
            // In loop 250, row 0 keeps its value, row 1 gets 50 * 0.25 = 12.5 and row 2 gets its
            // value followed by _2. The numbers start over every 100 loops, just as the suffix
            // moves on.
            loop.append(r % 3 == 0   ? value
                        : r % 3 == 1 ? QString::number((c % 100) * 0.25)
                                     : value + QLatin1Char('_') + QString::number(c / 100));
        }
        // Loop and row number make every cell a different string, and the padding brings short
        // ones to 120 characters.
        for (int r = 0; !study && r < rows; ++r)
            loop.append(QStringLiteral("D:/projects/crash/side_pole/variant_%1/loadcase_%2/results/run_")
                            .arg(c, 3, 10, QLatin1Char('0'))
                            .arg(r, 4, 10, QLatin1Char('0'))
                            .leftJustified(120, QLatin1Char('x')));
        state.loops.append(loop);
    }
    state.rowVisible.fill(true, rows);
    state.vars = int(session.variableCount());
    for (int d = 0; d < dirs; ++d)
        state.directories.append(QStringLiteral("//fileserver/projects/crash/side_pole/studies/2024/run_%1")
                                     .arg(d, 5, 10, QLatin1Char('0'))
                                     .leftJustified(200, QLatin1Char('d')));
    // write_ms covers both the conversion made here for text_bytes and the whole of
    // writeGuiStateFile.
    QElapsedTimer timer;
    timer.start();
    const QByteArray text = guiStateToXml(state);
    QString error;
    if (!writeGuiStateFile(args.at(4), state, &error)) {
        out << "write failed: " << error << '\n';
        return 1;
    }
    out << "lines " << state.lines.size() << " rows " << rows << " loops " << loops << " dirs " << dirs
        << " text_bytes " << text.size() << " file_bytes " << QFile(args.at(4)).size() << " write_ms "
        << timer.elapsed() << '\n';
    return 0;
}

int damage(const QString &kind, const QString &path)
{
    const qint64 bomb = qint64(256) << 20;
    QByteArray bytes;
    if (kind == QLatin1String("bomb")) {
        bytes = prefixed(quint32(bomb), blanks(bomb));
    } else if (kind == QLatin1String("bomb-at-cap")) {
        // The prefix states the cap itself, whatever the stream inflates to, so a limit tested on
        // the prefix alone does not catch this file.
        bytes = prefixed(quint32(maxGuiStateText), blanks(bomb));
    } else if (kind == QLatin1String("blanks-at-cap")) {
        bytes = prefixed(quint32(maxGuiStateText), blanks(maxGuiStateText));
    } else if (kind == QLatin1String("bomb-small-prefix")) {
        bytes = prefixed(4096, blanks(bomb));
    } else if (kind == QLatin1String("huge-prefix")) {
        // mid(4) drops the true prefix from qCompress; the new one announces 4294967280 bytes for
        // a text of 7.
        bytes = prefixed(0xfffffff0u, qCompress("<QNLG/>", 9).mid(4));
    } else if (kind == QLatin1String("no-inflate")) {
        // The low four bits of a zlib stream's first byte must be 8 for deflate. Here they are 10,
        // so inflating fails at the header.
        bytes = prefixed(1 << 20, QByteArray(1 << 16, '\x5a'));
    } else if (kind == QLatin1String("deep")) {
        bytes = qCompress(QByteArray("<QNLG><GUI>") + QByteArray("<a>").repeated(100000) +
                              QByteArray("</a>").repeated(100000) + QByteArray("</GUI></QNLG>"),
                          9);
    } else if (kind == QLatin1String("entities")) {
        // Each entity is ten of the one before, so e9 stands for 10^9 times "lol", 3 billion
        // characters from a document of under a few kilobytes.
        QByteArray dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE QNLG [\n<!ENTITY e0 \"lol\">\n";
        for (int i = 1; i < 10; ++i)
            dtd += "<!ENTITY e" + QByteArray::number(i) + " \"" +
                   QByteArray("&e" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
        bytes =
            qCompress(dtd + "]>\n<QNLG><GUI><FILE type=\"Content\"><LINE>&e9;</LINE></FILE></GUI></QNLG>", 9);
    } else {
        out << "unknown kind " << kind << '\n';
        return 2;
    }
    return writeBytes(path, bytes) ? 0 : 1;
}

// A refusal is printed with its reason and still exits with 0, so scripts must look at the output
// to tell the two apart.
int read(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QString error;
    const auto state = readGuiStateFile(path, &error);
    out << (state ? QStringLiteral("read") : QStringLiteral("refused: ") + error) << " ms " << timer.elapsed()
        << '\n';
    return 0;
}

// What the toolkit alone does with the same file: inflate all, then DOM.
int toolkit(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // qUncompress returns an empty array for data it cannot inflate, which shows as inflated_bytes
    // 0.
    const QByteArray text = qUncompress(file.readAll());
    QDomDocument doc;
    const bool ok = doc.setContent(text);
    out << (ok ? "parsed" : "not parsed") << " inflated_bytes " << text.size() << " ms " << timer.elapsed()
        << '\n';
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Six arguments are the command and its five required values; mid(1) drops the command, so
    // make() finds SETTINGS at 0 and the optional study at 5.
    if (args.size() >= 6 && args.at(0) == QLatin1String("make"))
        return make(args.mid(1));
    if (args.size() == 3 && args.at(0) == QLatin1String("damage"))
        return damage(args.at(1), args.at(2));
    if (args.size() == 2 && args.at(0) == QLatin1String("read"))
        return read(args.at(1));
    if (args.size() == 2 && args.at(0) == QLatin1String("toolkit"))
        return toolkit(args.at(1));
    QTextStream(stderr) << "usage: quenlor-bench-state make SETTINGS SESSION LOOPS DIRS OUT [study]\n"
                           "       quenlor-bench-state damage KIND OUT\n"
                           "       quenlor-bench-state read|toolkit FILE\n";
    return 2;
}
