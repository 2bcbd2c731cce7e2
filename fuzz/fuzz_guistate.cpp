// The GUI state file reader, plain or compressed (QUENLOR_FUZZ_COMPRESSED), and
// what restoring makes of a state: the session from its lines, the Looper
// Table rows, the stored loops poured in, each loop's lines filled.
#include "files/guistatefile.h"
#include "fuzzcheck.h"
#include "session/commandsettings.h"
#include "session/sessionparser.h"
#include "sessioncheck.h"
#include "study/looper.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

CommandSettings delivered;
std::unique_ptr<QTemporaryDir> scratch;

#ifdef QUENLOR_FUZZ_COMPRESSED
const GuiStateForm form = GuiStateForm::Compressed;
const QString fileName = QStringLiteral("state.sesb");

// A mutated zlib stream almost never passes its checksum, so most inputs say
// how to make the file from a document: the first byte picks the way.
QByteArray fileBytes(const QByteArray &input)
{
    if (input.isEmpty())
        return {};
    const QByteArray rest = input.mid(1);
    switch (input.at(0) & 3) {
    case 0: // the file as it stands
        return rest;
    case 1: // an honest file of the document
        return qCompress(rest, 9);
    case 2: { // a length prefix of its own, then the document's stream
        QByteArray file = qCompress(rest.mid(4), 9);
        for (int i = 0; i < 4 && i < rest.size(); ++i)
            file[i] = rest.at(i);
        return file;
    }
    default: { // cut off where the second byte says
        const QByteArray file = qCompress(rest.mid(1), 9);
        return rest.isEmpty() ? file : file.left(file.size() * quint8(rest.at(0)) / 256);
    }
    }
}
#else
const GuiStateForm form = GuiStateForm::Plain;
const QString fileName = QStringLiteral("state.qxml");

QByteArray fileBytes(const QByteArray &input)
{
    return input;
}
#endif

void checkRestore(const GuiState &state)
{
    if (state.fileType != QLatin1String("Content"))
        return;
    const Session session = parseSession(state.fileName, state.lines, delivered);
    checkSession(session, delivered.commandWords());
    LoopTable table = loopTableFor(buildTableRows(session, delivered.commandWords()));
    fillLoops(table, state.loops);
    FUZZ_CHECK(qsizetype(table.rowCount()) * table.loopCount() <=
               std::max<qsizetype>(maxLoopCells, table.rowCount()));
    for (const QStringList &loop : table.loops)
        FUZZ_CHECK(loop.size() == table.rowCount());
    // The lines of the first few loops, as a run sends them.
    for (int k = 0; k < table.loopCount() && k < 4; ++k)
        for (int line = 0; line < session.lineCount(); ++line)
            session.filledLine(line, [&table, k](int row) { return table.cell(row, k); });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    delivered = readCommandSettings(QStringLiteral(QUENLOR_DELIVERED_SETTINGS));
    FUZZ_CHECK(!delivered.rules.isEmpty());
    scratch = std::make_unique<QTemporaryDir>();
    FUZZ_CHECK(scratch->isValid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = scratch->filePath(fileName);
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray bytes = fileBytes(input);
        FUZZ_CHECK(file.write(bytes) == bytes.size());
    }
    QString error;
    const std::optional<GuiState> state = readGuiStateFile(path, form, &error);
    if (!state) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }

    // What we read, we write so that it reads back the same.
    if (state->hasFile) {
        const std::optional<GuiState> again = guiStateFromXml(guiStateToXml(*state));
        FUZZ_CHECK(again);
        FUZZ_CHECK(again->pauseAfterLoop == state->pauseAfterLoop &&
                   again->resetBeforeLoop == state->resetBeforeLoop &&
                   again->readCurveView == state->readCurveView &&
                   again->convertMappedDrive == state->convertMappedDrive);
        FUZZ_CHECK(again->fileType == state->fileType && again->fileName == state->fileName);
        FUZZ_CHECK(again->lines == state->lines);
        FUZZ_CHECK(again->loops == state->loops);
        FUZZ_CHECK(again->rowVisible == state->rowVisible);
        FUZZ_CHECK(again->directories == state->directories);
    }
    checkRestore(*state);
    return 0;
}
