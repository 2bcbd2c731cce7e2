/*
 * Keeps run folders on disk: it makes them, records their starts in a JSON file, lists them newest
 * first and deletes only what it recognises in them. Reading turns a record into a RunInfo and
 * sets unknown keys aside; writing merges them back in. updateRunInfo() reads, changes and writes
 * an existing record under one lock. The record also caches the job counts, beside evidence of
 * when and by whom they were taken. readRunEntry() uses them only if trustedCounts() finds that
 * evidence still good, and otherwise reads the statuses of the jobs.
 */
#include "runs/runstore.h"

#include "files/advisorylock.h"
#include "files/guistatefile.h"
#include "files/savefile.h"
#include "platform/processes.h"
#include "platform/userenvironment.h"
#include "runs/remote.h"
#include "runs/remoterun.h"
#include "session/sessionwriter.h"
#include "setup.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 runInfoCap = qint64(1) << 20;
const QString formatKey = QStringLiteral("format");
const QString formatName = QStringLiteral("quenlor-run");

// The keys this program writes; every other key of a record is kept as found.
const QStringList knownKeys = {formatKey,
                               QStringLiteral("started"),
                               QStringLiteral("ended"),
                               QStringLiteral("state"),
                               QStringLiteral("error"),
                               QStringLiteral("host"),
                               QStringLiteral("user"),
                               QStringLiteral("seats"),
                               QStringLiteral("chunk"),
                               QStringLiteral("commandLine"),
                               QStringLiteral("reruns"),
                               QStringLiteral("quenlorVersion"),
                               QStringLiteral("executable"),
                               QStringLiteral("session"),
                               QStringLiteral("sessionSha256"),
                               QStringLiteral("sessionName"),
                               QStringLiteral("jobs"),
                               QStringLiteral("counts")};

QString runInfoPath(const QString &folder)
{
    return QDir(folder).filePath(runInfoFileName);
}

// Serves two shapes: the first start is written straight into the top level of the record, a rerun
// into an object of its own. Empty fields are removed and not just skipped, because `object` may
// carry a value from an earlier write that would otherwise live on.
QJsonObject attemptToJson(const RunAttempt &attempt, QJsonObject object = {})
{
    object.insert(QStringLiteral("started"), attempt.started);
    if (attempt.ended.isEmpty())
        object.remove(QStringLiteral("ended"));
    else
        object.insert(QStringLiteral("ended"), attempt.ended);
    if (attempt.state.isEmpty())
        object.remove(QStringLiteral("state"));
    else
        object.insert(QStringLiteral("state"), attempt.state);
    if (attempt.error.isEmpty())
        object.remove(QStringLiteral("error"));
    else
        object.insert(QStringLiteral("error"), attempt.error);
    if (attempt.jobs.isEmpty()) {
        object.remove(QStringLiteral("jobs"));
    } else {
        QJsonArray jobs;
        for (const int job : attempt.jobs)
            jobs.append(job);
        object.insert(QStringLiteral("jobs"), jobs);
    }
    object.insert(QStringLiteral("host"), attempt.host);
    object.insert(QStringLiteral("user"), attempt.user);
    object.insert(QStringLiteral("seats"), attempt.seats);
    object.insert(QStringLiteral("chunk"), attempt.chunk);
    if (attempt.commandLine.isEmpty())
        object.remove(QStringLiteral("commandLine"));
    else
        object.insert(QStringLiteral("commandLine"), QJsonArray::fromStringList(attempt.commandLine));
    return object;
}

// Missing or mistyped fields read as empty or as a default, so this cannot fail. For the first
// start the job list comes out empty, since toArray() of a number is an empty array.
RunAttempt attemptFromJson(const QJsonObject &object)
{
    RunAttempt attempt;
    attempt.started = object.value(QStringLiteral("started")).toString();
    attempt.ended = object.value(QStringLiteral("ended")).toString();
    attempt.state = object.value(QStringLiteral("state")).toString();
    attempt.error = object.value(QStringLiteral("error")).toString();
    // At the top, "jobs" is the first start's count; a rerun lists its jobs.
    for (const QJsonValue &job : object.value(QStringLiteral("jobs")).toArray())
        if (job.toInt() > 0)
            attempt.jobs.append(job.toInt());
    attempt.host = object.value(QStringLiteral("host")).toString();
    attempt.user = object.value(QStringLiteral("user")).toString();
    attempt.seats = object.value(QStringLiteral("seats")).toInt();
    attempt.chunk = object.value(QStringLiteral("chunk")).toInt(1);
    for (const QJsonValue &word : object.value(QStringLiteral("commandLine")).toArray())
        attempt.commandLine.append(word.toString());
    return attempt;
}

QJsonObject countsToJson(const RecordedCounts &counts)
{
    // Times and process numbers go out as doubles, which hold whole numbers exactly up to 2^53;
    // countsFromJson() takes times up to 2^52.
    QJsonObject object{{QStringLiteral("done"), counts.done},
                       {QStringLiteral("failed"), counts.failed},
                       {QStringLiteral("running"), counts.running},
                       {QStringLiteral("attempt"), counts.attempt},
                       {QStringLiteral("attemptStarted"), counts.attemptStarted},
                       {QStringLiteral("statusTime"), double(counts.statusTime)}};
    // The process fields are written only for counts that a process keeps current. Without them
    // trustedCounts() goes by the time of the status folder.
    if (counts.pid > 0) {
        object.insert(QStringLiteral("pid"), double(counts.pid));
        object.insert(QStringLiteral("pidStart"), counts.pidStart);
        object.insert(QStringLiteral("host"), counts.host);
    }
    return object;
}

// Anything not a count of this program's reads as no counts at all.
std::optional<RecordedCounts> countsFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // Takes a field only if it is a whole number within the bounds: 2.5, a count of -1 or a "3"
    // held as text all give nullopt. The bounds are checked before the cast, because converting a
    // double that does not fit into qint64 is undefined.
    const auto whole = [&object](const QString &key, qint64 least, qint64 most) -> std::optional<qint64> {
        const QJsonValue field = object.value(key);
        if (!field.isDouble())
            return std::nullopt;
        const double number = field.toDouble();
        if (number < double(least) || number > double(most) || number != double(qint64(number)))
            return std::nullopt;
        return qint64(number);
    };
    constexpr qint64 most = std::numeric_limits<int>::max();
    const auto done = whole(QStringLiteral("done"), 0, most);
    const auto failed = whole(QStringLiteral("failed"), 0, most);
    const auto running = whole(QStringLiteral("running"), 0, most);
    const auto attempt = whole(QStringLiteral("attempt"), 0, most);
    // -1 is a valid value here: statusFolderTime() gives it when there is no status folder.
    const auto statusTime = whole(QStringLiteral("statusTime"), -1, qint64(1) << 52);
    if (!done || !failed || !running || !attempt || !statusTime)
        return std::nullopt;
    RecordedCounts counts;
    counts.done = int(*done);
    counts.failed = int(*failed);
    counts.running = int(*running);
    counts.attempt = int(*attempt);
    counts.attemptStarted = object.value(QStringLiteral("attemptStarted")).toString();
    counts.statusTime = *statusTime;
    // Unlike a bad count, a bad or missing pid does not void the record. It becomes 0, which means
    // that no process keeps these counts.
    counts.pid = whole(QStringLiteral("pid"), 0, most).value_or(0);
    counts.pidStart = object.value(QStringLiteral("pidStart")).toString();
    counts.host = object.value(QStringLiteral("host")).toString();
    return counts;
}

// recordCounts() skips its write when this holds, so a field left out of the comparison could
// change without ever being recorded.
bool operator==(const RecordedCounts &a, const RecordedCounts &b)
{
    return a.done == b.done && a.failed == b.failed && a.running == b.running && a.attempt == b.attempt &&
           a.attemptStarted == b.attemptStarted && a.statusTime == b.statusTime && a.pid == b.pid &&
           a.pidStart == b.pidStart && a.host == b.host;
}

// The reference points into `info`, which must outlive it and keep its list of reruns unchanged
// meanwhile.
const RunAttempt &latestAttempt(const RunInfo &info)
{
    return info.reruns.isEmpty() ? info.first : info.reruns.constLast();
}

// `base` holds what the file had, so keys of others inside a rerun stay too.
QJsonObject infoToJson(const RunInfo &info, const QJsonObject &base)
{
    // Starts from the unknown keys. Known names are stripped from them, so that a stray one cannot
    // reappear where the code below leaves a key out, such as `ended` of a run still going.
    QJsonObject object = info.extra;
    for (const QString &key : knownKeys)
        object.remove(key);
    object.insert(formatKey, formatName);
    object = attemptToJson(info.first, object);
    QJsonArray reruns;
    const QJsonArray oldReruns = base.value(QStringLiteral("reruns")).toArray();
    // Reruns are matched with those in the file by position, so the list may grow at its end but
    // must not be reordered. Past the end of the old array at() gives an undefined value and
    // toObject() an empty object, so a new rerun starts bare.
    for (qsizetype i = 0; i < info.reruns.size(); ++i)
        reruns.append(attemptToJson(info.reruns.at(i), oldReruns.at(i).toObject()));
    if (!reruns.isEmpty())
        object.insert(QStringLiteral("reruns"), reruns);
    object.insert(QStringLiteral("quenlorVersion"), info.version);
    object.insert(QStringLiteral("executable"), info.executable);
    object.insert(QStringLiteral("session"), info.sessionPath);
    object.insert(QStringLiteral("sessionSha256"), info.sessionSha256);
    object.insert(QStringLiteral("sessionName"), info.sessionName);
    // Must come after attemptToJson(), which sets or removes the same key: at the top level it
    // holds the number of jobs, not a list of them.
    object.insert(QStringLiteral("jobs"), info.jobs);
    if (info.counts)
        object.insert(QStringLiteral("counts"), countsToJson(*info.counts));
    return object;
}

std::optional<QJsonObject> readObject(const QString &path, QString &error)
{
    const QFileInfo fileInfo(path);
    // isFile() looks through a link at its target, so a link needs a test of its own to be
    // refused.
    if (fileInfo.isSymLink() || !fileInfo.isFile()) {
        error = QStringLiteral("%1: not a regular file").arg(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot be read").arg(path);
        return std::nullopt;
    }
    // Asking for one byte beyond the cap limits the memory used whatever the file's size, and
    // still tells a full record from one too large: 1048576 bytes pass, 1048577 do not.
    const QByteArray bytes = file.read(runInfoCap + 1);
    if (bytes.size() > runInfoCap) {
        error = QStringLiteral("%1: too large for a run record").arg(path);
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = QStringLiteral("%1: damaged, not a run record").arg(path);
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    if (object.value(formatKey).toString() != formatName) {
        error = QStringLiteral("%1: not a run record of Quenlor").arg(path);
        return std::nullopt;
    }
    return object;
}

std::optional<QString> writeObject(const QString &folder, const QJsonObject &object)
{
    const QString path = runInfoPath(folder);
    if (const auto why = saveWholeFile(path, QJsonDocument(object).toJson(QJsonDocument::Indented),
                                       SaveFile::Links::Refuse))
        return QStringLiteral("cannot write %1: %2").arg(path, *why);
    return std::nullopt;
}

// The "Z" that utcNow() leaves at the end makes the result UTC. Empty or malformed text gives an
// invalid time, which runDurationSeconds() tests for.
QDateTime parseUtc(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

// At least four digits are needed: "0001.ses" and "12345.ses" match, "001.ses" and "a0001.ses" do
// not, so a session file of another name is not taken for a job.
bool isJobFile(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{4,}\\.ses$"));
    return pattern.match(name).hasMatch();
}

// With an empty suffix the whole name must be digits, as in "12". A name that is nothing but the
// suffix fails, since no digit is left.
bool isNumbered(const QString &name, const QString &suffix)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return name.endsWith(suffix) && digits.match(name.chopped(suffix.size())).hasMatch();
}

// What rsync leaves of a file it did not finish: ".NAME.XXXXXX" beside it.
bool isRsyncLeftover(const QString &name, const std::function<bool(const QString &)> &ours)
{
    // The name between the first dot and the last one is what counts: ".12.log.aB3xY9" gives
    // "12.log", which `ours` then judges like any other name.
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+)\\.[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() && ours(match.captured(1));
}

// Removes the entries of `dir` that `ours` picks; a link is removed as a link.
bool removeOurs(QDir dir, const std::function<bool(const QString &)> &ours)
{
    // Stays true only if nothing is left behind, which is what the callers need to know before
    // they remove the folder itself. One entry that has to stay does not keep the others from
    // being removed.
    bool all = true;
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // A real folder is left alone whatever its name. isDir() also holds for a link to a
        // folder, hence the second test.
        if (entry.isDir() && !entry.isSymLink()) {
            all = false;
            continue;
        }
        // The removal stands to the left of `&& all`: the other way round, the first failure would
        // short-circuit every later removal.
        if (ours(entry.fileName()) || isRsyncLeftover(entry.fileName(), ours))
            all = dir.remove(entry.fileName()) && all;
        else
            all = false;
    }
    return all;
}

// Removes what the mirror holds under `prefix` of the files in `files` and
// the folders on their way (`folders`); a link is removed as a link, never
// followed.
bool removeMirrored(QDir dir, const QString &prefix, const QSet<QString> &files, const QSet<QString> &folders)
{
    bool all = true;
    // Names are looked up by their path from the top of the mirror, so a file of the same name in
    // another folder is not taken for a listed one.
    const auto listed = [&](const QString &name) { return files.contains(prefix + name); };
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString name = entry.fileName();
        if (entry.isDir() && !entry.isSymLink()) {
            // A folder is entered only when it leads to a listed file, and goes only when all it
            // held went. With "out/a.txt" listed, "out" is entered with the prefix "out/", and a
            // file "out/b.txt" keeps the folder in place.
            if (folders.contains(prefix + name) &&
                removeMirrored(QDir(entry.filePath()), prefix + name + u'/', files, folders))
                all = dir.rmdir(name) && all;
            else
                all = false;
        } else if (listed(name) || folders.contains(prefix + name) || isRsyncLeftover(name, listed)) {
            all = dir.remove(name) && all;
        } else {
            all = false;
        }
    }
    return all;
}

// The results mirror of a study submitted to a cluster: only the files its
// output list names, fetched there, go.
bool removeMirror(const QString &folder)
{
    const QFileInfo root(resultsMirror(folder));
    // exists() follows links and is false for a dangling one, so only both tests together show
    // that there is nothing to remove.
    if (!root.exists() && !root.isSymLink())
        return true;
    if (root.isSymLink())
        return QDir(folder).remove(root.fileName());
    if (!root.isDir())
        return false;
    const QString mirror = QDir::cleanPath(root.absoluteFilePath());
    QSet<QString> files;
    QSet<QString> folders;
    for (const ClusterOutput &output : readClusterOutputs(folder)) {
        // Cuts off the mirror's path and the slash after it, to get the form that removeMirrored()
        // builds from its prefixes. An output that maps to the mirror folder itself leaves nothing
        // and is skipped.
        const QString relative = mirrorPathOf(mirror, output.path).mid(mirror.size() + 1);
        if (relative.isEmpty())
            continue;
        files.insert(relative);
        // Collects each folder above the file: in "a/b/c.txt" the slashes at 1 and 3 add "a" and
        // "a/b".
        for (qsizetype slash = relative.indexOf(u'/'); slash > 0; slash = relative.indexOf(u'/', slash + 1))
            folders.insert(relative.left(slash));
    }
    return removeMirrored(QDir(mirror), QString(), files, folders) && QDir(folder).rmdir(root.fileName());
}

} // namespace

QString runsStoreDir(const QString &settingsDir)
{
    return QDir(settingsDir).filePath(QStringLiteral("runs"));
}

QString runFolderName(const QDateTime &localTime, const QString &sessionName)
{
    QString name = sessionName;
    // isLetterOrNumber() also accepts letters beyond ASCII, hence the test against 0x7f. "my
    // run/β" becomes "my_run__", which holds no path separator.
    for (QChar &c : name)
        if (!(c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.') || c.unicode() > 0x7f)
            c = u'_';
    // A name of dots alone, such as "..", is used up here and becomes "session" below.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("session");
    // The time takes 17 characters and the underscore one, so a name has at most 98 before
    // createRunFolder() adds a number. With the fixed-width time in front, names sort by local
    // start time.
    return localTime.toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + u'_' + name.left(80);
}

NewRunFolder createRunFolder(const QString &storeDir, const QString &sessionName, const QDateTime &localTime)
{
    NewRunFolder result;
    QDir store(storeDir);
    if (!store.mkpath(QStringLiteral("."))) {
        result.error = QStringLiteral("cannot create the runs folder %1").arg(storeDir);
        return result;
    }
    const QString base = runFolderName(localTime, sessionName);
    // mkdir fails on a name that exists, so two processes never share one.
    for (int n = 1; n < 10000; ++n) {
        // The plain name is tried first, then "-2", "-3" and so on up to "-9999".
        const QString name = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        // Only a shortcut. Another process may still take the name before mkdir() does; that call
        // then fails and the next number is tried. A folder that cannot be written to also fails
        // each time and ends in the error below.
        if (store.exists(name))
            continue;
        if (store.mkdir(name)) {
            result.folder = QDir::cleanPath(QFileInfo(store.filePath(name)).absoluteFilePath());
            return result;
        }
    }
    result.error = QStringLiteral("cannot create a run folder in %1").arg(storeDir);
    return result;
}

// Empty when there is no such file or it cannot be read; newRunInfo() takes that as its cue to
// hash the session's lines instead.
QString fileSha256(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QString utcNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Fills in what the set-up and the user's environment tell. The number of jobs, the seats, the
// chunk and the command line keep their defaults, so a caller who wants them recorded has to set
// them.
RunInfo newRunInfo(const Setup &setup, const QString &executable)
{
    const UserEnvironment user = readUserEnvironment();
    RunInfo info;
    info.first.started = utcNow();
    info.first.host = user.computerName;
    info.first.user = user.userName;
    info.version = QStringLiteral(QUENLOR_VERSION);
    info.executable = executable;
    info.sessionPath = setup.session.path;
    info.sessionSha256 = fileSha256(setup.session.path);
    // A set-up opened from a state file carries its session's lines, with
    // no file of them here: the lines as that file would hold them.
    if (info.sessionSha256.isEmpty()) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QString &line : sessionFileLines(setup.session))
            hash.addData((line + u'\n').toLocal8Bit());
        info.sessionSha256 = QString::fromLatin1(hash.result().toHex());
    }
    info.sessionName = QFileInfo(setup.session.path).completeBaseName();
    // "study" is not among knownKeys, so once in `extra` it passes through reading and writing
    // like any unknown key.
    if (!setup.study.isEmpty())
        info.extra.insert(QStringLiteral("study"), studyDefinitionToJson(setup.study));
    return info;
}

std::optional<QString> writeRunSetup(const QString &folder, const Setup &setup)
{
    const QString path = QDir(folder).filePath(runSetupFileName);
    if (const auto why = saveWholeFile(path, guiStateToXml(guiStateOf(setup, true)), SaveFile::Links::Refuse))
        return QStringLiteral("cannot write %1: %2").arg(path, *why);
    return std::nullopt;
}

RunInfoRead readRunInfo(const QString &folder)
{
    RunInfoRead read;
    const auto object = readObject(runInfoPath(folder), read.error);
    if (!object)
        return read;
    RunInfo info;
    info.first = attemptFromJson(*object);
    for (const QJsonValue &rerun : object->value(QStringLiteral("reruns")).toArray())
        info.reruns.append(attemptFromJson(rerun.toObject()));
    info.version = object->value(QStringLiteral("quenlorVersion")).toString();
    info.executable = object->value(QStringLiteral("executable")).toString();
    info.sessionPath = object->value(QStringLiteral("session")).toString();
    info.sessionSha256 = object->value(QStringLiteral("sessionSha256")).toString();
    info.sessionName = object->value(QStringLiteral("sessionName")).toString();
    info.jobs = object->value(QStringLiteral("jobs")).toInt();
    // Damaged counts do not make the record unreadable: they read as none, and readRunEntry() then
    // counts the statuses.
    info.counts = countsFromJson(object->value(QStringLiteral("counts")));
    // What is left after the known keys are taken out is what infoToJson() starts from, so keys
    // unknown here survive being read and written.
    info.extra = *object;
    for (const QString &key : knownKeys)
        info.extra.remove(key);
    read.info = info;
    return read;
}

std::optional<QString> writeRunInfo(const QString &folder, const RunInfo &info)
{
    QJsonObject base;
    // A record that cannot be read counts as an empty one, so its damage alone does not stop the
    // write; there are then no old keys to carry over.
    if (QFileInfo::exists(runInfoPath(folder))) {
        QString ignored;
        base = readObject(runInfoPath(folder), ignored).value_or(QJsonObject());
    }
    QJsonObject object = infoToJson(info, base);
    // Brings back unknown keys that `info` lacks, as when it comes fresh from newRunInfo() and not
    // from the file. Where both have a key, `info` wins. Taking a key out of `extra` therefore
    // does not take it out of the file.
    for (auto it = base.constBegin(); it != base.constEnd(); ++it)
        if (!knownKeys.contains(it.key()) && !object.contains(it.key()))
            object.insert(it.key(), it.value());
    return writeObject(folder, object);
}

std::optional<QString> updateRunInfo(const QString &folder, const std::function<void(RunInfo &)> &change)
{
    // Taken before the read, so that no other updater's change can fall between the read and the
    // write and be lost. The lock is a file of its own beside the record, so it does not depend on
    // how the record is replaced. writeRunInfo() called directly takes no lock.
    const AdvisoryLock::Attempt lock =
        AdvisoryLock::take(runInfoPath(folder) + QStringLiteral(".lock"), 10000);
    if (lock.outcome == AdvisoryLock::Outcome::Held)
        return QStringLiteral("%1 is being changed by another process").arg(runInfoPath(folder));
    if (lock.outcome == AdvisoryLock::Outcome::Failed)
        return QStringLiteral("cannot lock %1").arg(lock.error);
    RunInfoRead read = readRunInfo(folder);
    // Without a readable record `change` is not called and nothing is written, so a damaged record
    // is left as it is.
    if (!read.info)
        return read.error;
    change(*read.info);
    return writeRunInfo(folder, *read.info);
}

RunCounts countJobs(const QList<JobStatus> &jobs)
{
    RunCounts counts;
    counts.jobs = int(jobs.size());
    for (const JobStatus &status : jobs) {
        switch (status.state) {
        case JobState::Done:
            ++counts.done;
            break;
        case JobState::Failed:
            ++counts.failed;
            break;
        case JobState::Running:
            ++counts.running;
            break;
        case JobState::NotRun:
            ++counts.notRun;
            break;
        }
    }
    return counts;
}

// Moves one job from one counter to another without recounting; `jobs` stays the same. `from` must
// be the state the job was last counted under, or its counter drifts and may fall below zero.
// Equal states cancel out.
void moveJob(RunCounts &counts, JobState from, JobState to)
{
    const auto field = [&counts](JobState state) -> int & {
        switch (state) {
        case JobState::Done:
            return counts.done;
        case JobState::Failed:
            return counts.failed;
        case JobState::Running:
            return counts.running;
        case JobState::NotRun:
            break;
        }
        return counts.notRun;
    };
    --field(from);
    ++field(to);
}

// A folder's time moves when an entry is added, renamed or removed, but not when a file in it is
// rewritten in place. That makes it a cheap sign that statuses came or went since the counts were
// taken. -1 means there is no real folder, a link included.
qint64 statusFolderTime(const QString &folder)
{
    const QFileInfo status(QDir(folder).filePath(QStringLiteral("status")));
    if (status.isSymLink() || !status.isDir())
        return -1;
    return status.lastModified().toMSecsSinceEpoch();
}

void setRecordedCounts(RunInfo &info, const RunCounts &counts, qint64 statusTime, bool kept)
{
    RecordedCounts recorded;
    recorded.done = counts.done;
    recorded.failed = counts.failed;
    recorded.running = counts.running;
    // 0 stands for the first start and n for the nth rerun. Together with the start time this ties
    // the counts to one start: after a second rerun, counts saying 1 are refused by
    // trustedCounts().
    recorded.attempt = int(info.reruns.size());
    recorded.attemptStarted = latestAttempt(info).started;
    recorded.statusTime = statusTime;
    // `kept` says that this process goes on updating the counts while the run lasts. The start
    // mark tells it from a later process given the same number, and the host from one on another
    // computer.
    if (kept) {
        recorded.pid = QCoreApplication::applicationPid();
        recorded.pidStart = processStartMark(recorded.pid);
        recorded.host = readUserEnvironment().computerName;
    }
    info.counts = recorded;
}

std::optional<QString> recordCounts(const QString &folder, const RunCounts &counts, qint64 statusTime,
                                    bool kept)
{
    const RunInfoRead read = readRunInfo(folder);
    if (!read.info)
        return read.error;
    // The counts are tried on a copy first, without the lock, so that unchanged ones cost one read
    // and no write.
    RunInfo wanted = *read.info;
    setRecordedCounts(wanted, counts, statusTime, kept);
    if (read.info->counts && *read.info->counts == *wanted.counts)
        return std::nullopt;
    // Sets the counts again on the record as read under the lock. Writing `wanted` instead would
    // undo what another process changed since the first read.
    return updateRunInfo(folder, [&](RunInfo &info) { setRecordedCounts(info, counts, statusTime, kept); });
}

// Gives the recorded counts only while every sign agrees that they are current; nullopt sends
// readRunEntry() to the job files, which is slower but needs no such signs.
std::optional<RunCounts> trustedCounts(const QString &folder, const RunInfo &info)
{
    if (!info.counts || info.jobs <= 0)
        return std::nullopt;
    const RecordedCounts &recorded = *info.counts;
    // Added as qint64, since three counts near the largest int would overflow an int. A sum above
    // `jobs` would make `notRun` negative below.
    if (qint64(recorded.done) + recorded.failed + recorded.running > info.jobs)
        return std::nullopt;
    // Counts of an earlier start, left by a program that did not keep them.
    const RunAttempt &latest = latestAttempt(info);
    if (recorded.attempt != info.reruns.size() || recorded.attemptStarted != latest.started)
        return std::nullopt;
    // While a run goes on, the process keeping the counts vouches for them, as long as it lives on
    // this computer. The folder's time is not asked then, since it moves as statuses are written.
    // A run that ended, or counts without a process, must match that time exactly.
    if (latest.ended.isEmpty() && latest.state.isEmpty() && recorded.pid > 0) {
        // Its jobs may have ended after whoever kept the counts died: only
        // the statuses know.
        if (recorded.host != readUserEnvironment().computerName ||
            !processAlive(recorded.pid, recorded.pidStart))
            return std::nullopt;
    } else if (statusFolderTime(folder) != recorded.statusTime) {
        return std::nullopt;
    }
    // A job list gone or replaced is told by reading it.
    if (!QFileInfo(QDir(folder).filePath(QStringLiteral("jobs.tsv"))).isFile())
        return std::nullopt;
    RunCounts counts;
    counts.jobs = info.jobs;
    counts.done = recorded.done;
    counts.failed = recorded.failed;
    counts.running = recorded.running;
    // Derived, not recorded: of 10 jobs with 6 done, 1 failed and 2 running, 1 has not run.
    counts.notRun = info.jobs - recorded.done - recorded.failed - recorded.running;
    return counts;
}

RunEntry readRunEntry(const QString &folder)
{
    RunEntry run;
    run.folder = QDir::cleanPath(folder);
    RunInfoRead read = readRunInfo(run.folder);
    if (!read.info) {
        run.error = read.error;
        return run;
    }
    run.info = *read.info;
    if (const auto counts = trustedCounts(run.folder, run.info)) {
        run.counts = *counts;
        return run;
    }
    const JobsRead jobs = readJobs(run.folder);
    // `info` is filled by now, so a run whose job list cannot be read still shows its record, with
    // the error beside it.
    if (jobs.error.isEmpty())
        run.counts = countJobs(jobs.jobs);
    else
        run.error = jobs.error;
    return run;
}

QList<RunEntry> listRuns(const QString &storeDir)
{
    QList<RunEntry> runs;
    const QDir store(storeDir);
    for (const QFileInfo &entry : store.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.isSymLink())
            continue;
        const QString folder = QDir::cleanPath(entry.absoluteFilePath());
        // Folders without a record are passed over. A record that is a dangling link does not
        // exist for exists(), but the second test keeps its folder in the list, with the error
        // from readObject().
        if (!QFileInfo(runInfoPath(folder)).exists() && !QFileInfo(runInfoPath(folder)).isSymLink())
            continue;
        runs.append(readRunEntry(folder));
    }
    // Folder names begin with the local start time, a tie-breaker for equal records.
    std::stable_sort(runs.begin(), runs.end(), [](const RunEntry &a, const RunEntry &b) {
        const QDateTime ta = parseUtc(a.info.first.started);
        const QDateTime tb = parseUtc(b.info.first.started);
        // Records hold whole seconds, so two starts within one second are equal here. The names
        // then decide, the greater one first: "..._x-2" comes before "..._x".
        if (ta != tb)
            return ta > tb;
        return QFileInfo(a.folder).fileName() > QFileInfo(b.folder).fileName();
    });
    return runs;
}

// Runs from the first start to the last recorded end, with any idle time before a rerun included:
// started at 10:00, ended at 10:05 and a rerun ended at 11:00 give 3600. A rerun without an end is
// skipped, so the end before it counts. -1 means that a time is missing or malformed.
qint64 runDurationSeconds(const RunInfo &info)
{
    QString ended = info.first.ended;
    for (const RunAttempt &rerun : info.reruns)
        if (!rerun.ended.isEmpty())
            ended = rerun.ended;
    const QDateTime start = parseUtc(info.first.started);
    const QDateTime end = parseUtc(ended);
    if (!start.isValid() || !end.isValid())
        return -1;
    // A clock set back during the run could put the end before the start. Such a run gets 0, which
    // keeps negative results for an unknown duration.
    return std::max<qint64>(0, start.secsTo(end));
}

int runSeats(const RunInfo &info)
{
    return info.reruns.isEmpty() ? info.first.seats : info.reruns.constLast().seats;
}

// Removes the names known from a run, then the folder itself if that emptied it. This is not all
// or nothing: with one unknown file inside, the known ones still go, and the error tells that the
// rest stayed.
std::optional<QString> deleteRun(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir())
        return QStringLiteral("%1 is not a folder").arg(folder);
    QDir dir(folder);
    // Before the output list that names what it holds goes.
    bool all = removeMirror(folder);
    // Each subfolder has its own test of names: "12" may go from "status" and "12.log" from
    // "logs", but not the other way round.
    const struct
    {
        QString name;
        std::function<bool(const QString &)> ours;
    } children[] = {
        {QStringLiteral("status"),
         [](const QString &name) { return isNumbered(name, {}) || name.endsWith(QLatin1String(".tmp")); }},
        {QStringLiteral("logs"),
         [](const QString &name) {
             return isNumbered(name, QStringLiteral(".log")) ||
                    (name.startsWith(QLatin1String("slurm-")) && name.endsWith(QLatin1String(".out")));
         }},
        // Left by a run killed while a chunk of its jobs ran.
        {QStringLiteral("chunks"),
         [](const QString &name) {
             return isNumbered(name, QStringLiteral(".ses")) || isNumbered(name, QStringLiteral(".done")) ||
                    name.endsWith(QLatin1String(".tmp"));
         }},
    };
    for (const auto &child : children) {
        const QFileInfo childInfo(dir.filePath(child.name));
        if (!childInfo.exists() && !childInfo.isSymLink())
            continue;
        // A link in the place of a subfolder is unlinked without looking inside, so the files it
        // points to stay.
        if (childInfo.isSymLink()) {
            all = dir.remove(child.name) && all;
            continue;
        }
        if (childInfo.isDir() && removeOurs(QDir(childInfo.filePath()), child.ours))
            all = dir.rmdir(child.name) && all;
        else
            all = false;
    }
    const QStringList names = {QStringLiteral("jobs.tsv"),
                               QStringLiteral("run_one.sh"),
                               QStringLiteral("submit.sbatch"),
                               QStringLiteral("submit.txt"),
                               QStringLiteral("parallel.joblog"),
                               clusterBatchScriptName(),
                               QFileInfo(clusterOutputsPath(folder)).fileName(),
                               runSetupFileName,
                               runInfoFileName,
                               runInfoFileName + QStringLiteral(".lock"),
                               QStringLiteral(".jobs.lock")};
    // Runs even when something above could not be removed. The record goes with these names, so
    // listRuns() no longer shows a folder that stays behind for its unknown files.
    all =
        removeOurs(dir, [&names](const QString &name) { return isJobFile(name) || names.contains(name); }) &&
        all;
    // rmdir() removes only an empty folder, so a file that arrived since the entries were listed
    // keeps the folder and leads to the same error.
    if (!all || !QDir(info.absolutePath()).rmdir(info.fileName()))
        return QStringLiteral("%1 holds files Quenlor did not write; they were left there").arg(folder);
    return std::nullopt;
}
