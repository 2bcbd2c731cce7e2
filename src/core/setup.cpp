/*
 * Fills a Setup from a session or state file and derives from it what is saved or run. openSetup
 * sorts files by kind; both kinds pass through setSession, which parses the lines and builds the
 * loop table, and a state file then lays its loops, rows, directories, responses and study over
 * that. guiStateOf goes the other way, and runPlanOf gathers what a run or a refusal check needs.
 */
#include "setup.h"

#include "session/sessionparser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool isReadableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

void takeOptions(Setup &setup, const GuiState &state)
{
    setup.pause = state.pauseAfterLoop;
    setup.reset = state.resetBeforeLoop;
    setup.readCurveView = state.readCurveView;
    setup.convertMappedDrive = state.convertMappedDrive;
}

} // namespace

QString unreadableReason(const QString &path)
{
    // The folder test comes first, as a folder would also fail the regular file test and get the
    // vaguer reason. A missing path passes both tests, and the failed open gives its reason.
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("it is a folder");
    // Opening a pipe or a device could wait for a writer that never comes.
    if (info.exists() && !info.isFile())
        return QStringLiteral("it is not a regular file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return {};
}

QString shownPath(const QString &path)
{
    // For example "a//b/../c" is shown as "a/c", with backslashes on Windows.
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

Session readSession(const QString &path, const CommandSettings &settings)
{
    // Made absolute before the parse, so the path given to it does not depend on a later change of
    // working directory.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // An unreadable file reads as an empty one.
    QFile file(absolute);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return parseSession(absolute, SessionText(bytes), settings);
}

void setSession(Setup &setup, const QString &path, const CommandSettings &settings)
{
    // The study describes the loops of the old table, which is replaced here, so it must not
    // outlive them.
    setup.study = {};
    setup.session = readSession(path, settings);
    setup.table = loopTableFor(buildTableRows(setup.session, settings.commandWords()));
}

void setSession(Setup &setup, const QString &name, const QStringList &lines, const CommandSettings &settings)
{
    setup.study = {};
    setup.session = parseSession(name, lines, settings);
    setup.table = loopTableFor(buildTableRows(setup.session, settings.commandWords()));
}

// The order matters for a state file: options first, so they are kept when a later step fails,
// then the session, whose parse gives the table, then the loops and the study that must fit that
// table. A return before setSession leaves the earlier session and table in place.
OpenOutcome openSetup(const QString &path, const CommandSettings &settings, Setup &setup,
                      const Relink &relink)
{
    const FileKind kind = fileKindOf(path);
    if (kind == FileKind::Session) {
        if (!isReadableFile(path))
            return Open::Unreadable{unreadableReason(path)};
        setSession(setup, path, settings);
        setup.linesFrom = setup.valuesFrom = path;
        return Open::Opened{};
    }
    if (!isStateFile(kind))
        return Open::Unreadable{};

    // A state file that cannot be read counts as an empty one: every option off.
    takeOptions(setup, GuiState());
    if (!isReadableFile(path))
        return Open::Unreadable{};
    QString why;
    const auto state = readGuiStateFile(
        path, kind == FileKind::PlainState ? GuiStateForm::Plain : GuiStateForm::Compressed, &why);
    if (!state) {
        const QString reason = QStringLiteral("not a readable GUI state file");
        return Open::Unreadable{why.isEmpty() ? reason : QStringLiteral("%1 (%2)").arg(reason, why)};
    }
    takeOptions(setup, *state);
    if (!state->hasFile)
        return Open::NoFileTag{};

    if (state->fileType == QLatin1String("Content")) {
        setSession(setup, state->fileName, state->lines, settings);
        setup.linesFrom = path;
    } else if (state->fileType == QLatin1String("Link")) {
        QString linked = state->fileName;
        if (!isReadableFile(linked)) {
            linked = relink ? relink(linked) : QString();
            // The caller gets the path as stored in the state file, since linked is empty by now.
            if (linked.isEmpty())
                return Open::LinkedSessionMissing{state->fileName};
        }
        setSession(setup, linked, settings);
        setup.linesFrom = linked;
    } else {
        return Open::UnknownType{state->fileType};
    }
    // Checked before fillLoops, so loops that are too many for this row count are never poured in.
    // The session and table just set are emptied again, as they would otherwise look like a
    // finished opening.
    if (const QString refusal = tableSizeRefusal(setup.table.rowCount(), state->loops); !refusal.isEmpty()) {
        setup.session = Session();
        setup.table = LoopTable();
        setup.linesFrom.clear();
        return Open::Unreadable{QStringLiteral("the stored loops give ") + refusal};
    }
    fillLoops(setup.table, state->loops);
    // The two sources can differ: with a link, the lines come from the session file but the values
    // from this state file.
    setup.valuesFrom = path;
    setup.rowVisible = state->rowVisible;
    setup.directories = state->directories;
    // A response the file cannot give whole is left out, not guessed at.
    setup.responses.clear();
    for (const GuiStateResponse &stored : state->responses)
        if (auto response = responseOf(stored.name, stored.source, stored.rule))
            setup.responses.append(*response);
    // Checked against the row count of the new table, so this has to follow setSession, which also
    // clears the study.
    setup.study = checkedStudyDefinition(state->study, setup.table.rowCount());
    return Open::Opened{};
}

GuiState guiStateOf(const Setup &setup, bool withContent)
{
    GuiState state;
    state.pauseAfterLoop = setup.pause;
    state.resetBeforeLoop = setup.reset;
    state.readCurveView = setup.readCurveView;
    state.convertMappedDrive = setup.convertMappedDrive;

    const Session &session = setup.session;
    state.hasFile = true;
    // Content carries the lines themselves and needs just the bare file name; a link carries no
    // lines, so its path must be absolute to be found from any folder.
    if (withContent) {
        state.fileType = QStringLiteral("Content");
        state.fileName = QFileInfo(session.path).fileName();
        // Each line gets back its own values from the parse, never another line's.
        state.lines.reserve(session.lineCount());
        for (int i = 0; i < session.lineCount(); ++i)
            state.lines.append(session.lineWithOwnValues(i));
    } else {
        state.fileType = QStringLiteral("Link");
        state.fileName = QFileInfo(session.path).absoluteFilePath();
    }
    if (session.variableCount() > 0) {
        state.loops = setup.table.loops;
        state.rowVisible = setup.rowVisible;
    }
    state.vars = int(session.variableCount());
    state.directories = setup.directories;
    // The rule is stored as text, which openSetup hands to responseOf to get a response back.
    for (const Response &response : setup.responses)
        state.responses.append({response.name, response.source, responseRuleText(response.rule)});
    state.study = setup.study;
    return state;
}

RunPlan runPlanOf(const Setup &setup)
{
    return RunPlan{setup.session, setup.table.loops, setup.directories, setup.linesFrom, setup.valuesFrom};
}

QStringList rowLabelsOf(const Setup &setup)
{
    QStringList labels;
    for (const TableRow &row : setup.table.rows)
        labels.append(row.label);
    return labels;
}

std::optional<RunResult> runRefusal(const Setup &setup)
{
    // Judges the plan that runPlanOf builds, so the check and a run made from that plan see the
    // same lines, loops and directories.
    return refusalOf(runPlanOf(setup));
}

RunOptions runOptionsOf(const Setup &setup)
{
    RunOptions options;
    options.resetBeforeLoop = setup.reset;
    options.pauseAfterLoop = setup.pause;
    return options;
}
