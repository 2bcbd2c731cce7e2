/*
 * Cuts a run plan into numbered job files, with a tab-separated list of them in jobs.tsv and shell
 * scripts that run them, and later reads back what became of each job. writeSplit first makes its
 * checks, then clears what an earlier list names and writes the new list, the job files and the
 * scripts in that order; appendToSplit keeps the old jobs and writes its list after the new job
 * files. Both pass a JobFileChannel to writeRun, and the channel cuts the stream of lines into
 * files. jobs.tsv ties the parts together: clearing goes by it, run_one.sh looks up its job in it,
 * and readJobs joins it with the files in status/. The summary and range helpers at the end work
 * on the jobs that readJobs returns.
 */
#include "runs/jobs.h"

#include "files/regularfile.h"
#include "files/savefile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace {

const QString jobsHeader = QStringLiteral("index\tdirectory\tloop\tfile");
// 256 MiB. earlierJobs and readJobs compare the file's size with it before they read a line.
constexpr qint64 jobsTsvCap = qint64(256) << 20;

QString jobsTsvPath(const QString &outDir)
{
    return outDir + QStringLiteral("/jobs.tsv");
}

// Inside single quotes the shell expands nothing, and only a single quote can end them. Each one
// in the text therefore closes the quotes, adds an escaped quote and opens them again: it's
// becomes 'it'\''s'.
QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// Works on the text of the path alone, so the folder need not exist yet and links in it are not
// resolved.
QString absoluteFolder(const QString &outDir)
{
    return QDir::cleanPath(QFileInfo(outDir).absoluteFilePath());
}

bool isSplitFolder(const QString &outDir)
{
    QFile file;
    if (!openRegularFile(file, jobsTsvPath(outDir)))
        return false;
    // The read is bounded to the header and a little more, so a huge file without line breaks is
    // not loaded just to be turned down. Trimming drops the line end, whether "\n" or "\r\n".
    return file.readLine(jobsHeader.size() + 3).trimmed() == jobsHeader.toUtf8();
}

// Four digits are a minimum, not a limit: job 7 is 0007.ses and job 12345 is 12345.ses.
QString jobFileName(int index)
{
    return QStringLiteral("%1.ses").arg(index, 4, 10, QLatin1Char('0'));
}

// Wider than what jobFileName makes: 00012.ses matches too, though job 12 is 0012.ses. Where the
// exact name matters, the caller compares with jobFileName as well.
bool isJobFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{4,}\\.ses$"));
    return pattern.match(name).hasMatch();
}

// A job list's line: "INDEX\tDIRECTORY\tLOOP\tFILE". False for a damaged line,
// whose index is not `expected` or whose file is not a plain name in the folder.
bool parseJobLine(QByteArrayView line, int expected, Job &job, bool withDirectory)
{
    // The positions of the three tabs between the four fields; each field is cut out by them
    // below.
    qsizetype tabs[3];
    qsizetype from = 0;
    for (qsizetype &tab : tabs) {
        tab = line.indexOf('\t', from);
        if (tab < 0)
            return false;
        from = tab + 1;
    }
    // A further tab means damage, since the writers turn a tab in a directory into a space before
    // it reaches the list.
    if (line.indexOf('\t', from) >= 0)
        return false;
    // Digits only, without sign or blank. Nine digits at most keep the sum inside an int:
    // 999999999 is below 2147483647.
    const auto number = [](QByteArrayView digits, int &value) {
        if (digits.isEmpty() || digits.size() > 9)
            return false;
        value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    const QByteArrayView file = line.sliced(tabs[2] + 1);
    // The fields are stored in `job` while they are checked, so after a false return it may be
    // half filled and must be dropped.
    if (!number(line.first(tabs[0]), job.index) || job.index != expected ||
        !number(line.sliced(tabs[1] + 1, tabs[2] - tabs[1] - 1), job.loop) || job.loop < 1 ||
        file.isEmpty() || file.contains('/') || file.contains('\\') || file.startsWith('.'))
        return false;
    // Clearing and appending need only index, loop and file, so they are spared the directory's
    // conversion.
    if (withDirectory)
        job.directory = QString::fromUtf8(line.sliced(tabs[0] + 1, tabs[1] - tabs[0] - 1));
    job.file = QString::fromUtf8(file);
    return true;
}

// The job files an earlier split listed, and its job count. Nothing when its
// list is damaged: then nobody can say which files are the split's.
std::optional<QList<Job>> earlierJobs(const QString &outDir)
{
    QFile file;
    if (!openRegularFile(file, jobsTsvPath(outDir)) || file.size() > jobsTsvCap)
        return std::nullopt;
    QList<Job> jobs;
    int lineNumber = 0;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        ++lineNumber;
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (lineNumber == 1)
            continue;
        Job job;
        if (!parseJobLine(line, lineNumber - 1, job, false))
            return std::nullopt;
        jobs.append(job);
    }
    return jobs;
}

// Removes one entry the split wrote. A link goes as a link and a folder in
// its place stays: removing never reaches outside the split.
bool removeEntry(const QString &path)
{
    const QFileInfo info(path);
    // An entry already gone counts as removed, so clearing can be repeated after it was cut short.
    // isSymLink is asked as well because exists() follows a link and would report a dangling one
    // as absent.
    if (!info.isSymLink() && !info.exists())
        return true;
    if (!info.isSymLink() && info.isDir())
        return false;
    return QFile::remove(path);
}

// Only what the earlier split wrote goes: the files its jobs.tsv lists, the
// statuses and logs of those jobs, and the scripts. A file of the user's stays,
// whatever its name.
QString clearEarlierSplit(const QString &outDir, const QList<Job> &earlier)
{
    QDir dir(outDir);
    QSet<int> indexes;
    for (const Job &job : earlier)
        indexes.insert(job.index);
    QStringList failed;
    // parseJobLine lets any plain file name through, so the name is tested again here: a list that
    // names notes.txt does not get that file deleted.
    for (const Job &job : earlier)
        if (isJobFileName(job.file) && !removeEntry(dir.filePath(job.file)))
            failed.append(dir.filePath(job.file));
    // Matches a finished status such as "12" and a temporary one such as "12.345.tmp"; the first
    // group is the job's index in both.
    static const QRegularExpression statusName(QStringLiteral("^([0-9]{1,9})(\\.[0-9]+\\.tmp)?$"));
    // The index is in the first group for "12.log" and in the second for "slurm-991_12.out", where
    // 991 is the array's number and 12 the task's.
    static const QRegularExpression logName(
        QStringLiteral("^(?:([0-9]{1,9})\\.log|slurm-[0-9]+_([0-9]{1,9})\\.out)$"));
    for (const auto &[sub, pattern] :
         {std::pair{QStringLiteral("status"), &statusName}, std::pair{QStringLiteral("logs"), &logName}}) {
        const QString path = dir.filePath(sub);
        const QFileInfo info(path);
        // Going into a linked folder would delete files at its target, so only the link itself is
        // removed.
        if (info.isSymLink()) {
            if (!QFile::remove(path))
                failed.append(path);
            continue;
        }
        if (!info.isDir())
            continue;
        QDir child(path);
        for (const QString &name :
             child.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            const QRegularExpressionMatch match = pattern->match(name);
            if (!match.hasMatch())
                continue;
            const QString number = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
            // The patterns allow nine digits at most, so toInt cannot overflow. An entry whose
            // index the earlier list does not hold stays where it is.
            if (indexes.contains(number.toInt()) && !removeEntry(child.filePath(name)))
                failed.append(child.filePath(name));
        }
        // Left in place when something of the user's is in it.
        dir.rmdir(sub);
    }
    // jobs.tsv is last in this row: a clearing cut short before it still leaves the list by which
    // the next one knows the split's files.
    for (const QString &name :
         {QStringLiteral("run_one.sh"), QStringLiteral("submit.sbatch"), QStringLiteral("submit.txt"),
          QStringLiteral("parallel.joblog"), QStringLiteral("jobs.tsv")})
        if (!removeEntry(dir.filePath(name)))
            failed.append(dir.filePath(name));
    // Failures are gathered instead of ending the work at the first, so one message names every
    // entry that has to be dealt with by hand.
    if (!failed.isEmpty())
        return QStringLiteral("cannot remove %1 of the earlier split").arg(failed.join(QStringLiteral(", ")));
    return {};
}

// A file of the user's that has the name of a new job is never overwritten.
// The job files up to job `jobs` that the earlier split does not list.
QStringList unlistedJobFiles(const QString &outDir, const QList<Job> &earlier, int jobs)
{
    QSet<QString> listed;
    for (const Job &job : earlier)
        listed.insert(job.file);
    QStringList unlisted;
    const QStringList names =
        QDir(outDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (listed.contains(name) || !isJobFileName(name))
            continue;
        // Dropping the four characters of ".ses" leaves the digits. A number too large for an int
        // converts to 0 and fails the range test, and 00012.ses fails the comparison of names
        // because job 12 would not write to it.
        const int index = name.chopped(4).toInt();
        if (index >= 1 && index <= jobs && name == jobFileName(index))
            unlisted.append(name);
    }
    return unlisted;
}

QString inTheWayMessage(const QString &path)
{
    return QStringLiteral("%1 is not a job of the earlier split and would be overwritten; move it away")
        .arg(path);
}

// Empty when nothing is in the way; otherwise the message names the first such file only.
QString userFileInTheWay(const QString &outDir, const QList<Job> &earlier, int jobs)
{
    const QStringList unlisted = unlistedJobFiles(outDir, earlier, jobs);
    return unlisted.isEmpty() ? QString() : inTheWayMessage(QDir(outDir).filePath(unlisted.constFirst()));
}

// "cannot write PATH: why" on failure.
std::optional<QString> writeWhole(const QString &path, const QByteArray &bytes, bool executable = false)
{
    if (const auto why = saveWholeFile(path, bytes, SaveFile::Links::Refuse))
        return QStringLiteral("cannot write %1: %2").arg(path, *why);
    // The execute bits are added to the permissions the file already has, so its read and write
    // bits stay as the save left them.
    if (executable && !QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner |
                                                       QFile::ExeGroup | QFile::ExeOther))
        return QStringLiteral("cannot make %1 executable").arg(path);
    return std::nullopt;
}

// A job file is new in a folder just cleared, so there is nothing to keep
// whole while it is written. A save file per job would sync each of them to
// disk and make a split of thousands of jobs wait on the disk; a job cut short
// is never run either, since the scripts are written after every job.
bool writeNew(const QString &path, const QByteArray &bytes)
{
    // New only: a link or a file that came in the meantime is not written through.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size())
        return false;
    // Buffered bytes may reach the file only at the close, so a full disk can show up here after
    // write() has reported success. The error is therefore asked for afterwards.
    file.close();
    return file.error() == QFileDevice::NoError;
}

// A file the job's own writing left: a regular file, no link, holding the
// job's text or a start of it, so that writing the job anew loses nothing.
bool beginsJob(const QString &path, const QByteArray &job)
{
    if (QFileInfo(path).isSymLink())
        return false;
    const auto bytes = readRegularFile(path, job.size());
    // Empty contents count as a start too, as with a file that was created and cut short before
    // its first byte.
    return bytes && job.startsWith(*bytes);
}

// One run of every directory and loop, cut into a file per job: a job is the
// directory line, the clear lines and one loop's session lines. Writing the
// run once keeps the lines' filling prepared once for all jobs.
class JobFileChannel final : public AnimatorChannel
{
public:
    // With `leftovers`, nothing is written: each of those files is checked to
    // be what the job it names begins with.
    JobFileChannel(const QDir &dir, qsizetype linesPerJob, int jobsBefore = 0,
                   const QStringList *leftovers = nullptr)
        : m_dir(dir)
        , m_linesPerJob(linesPerJob)
        , m_written(jobsBefore)
        , m_leftovers(leftovers)
    {}
    // Collects lines until one loop is complete. With three session lines per job, the directory
    // line and any clear lines go in uncounted, and the third session line ends the job; the next
    // line that is neither a pause nor a directory starts another.
    void write(RunLineKind kind, QByteArrayView line) override
    {
        if (kind == RunLineKind::Pause)
            return;
        // Held back instead of written, because each job file runs by itself and needs the line at
        // its head. It is repeated for the following jobs until another directory line replaces
        // it.
        if (kind == RunLineKind::Directory) {
            m_directoryLine = line.toByteArray() + '\n';
            return;
        }
        if (!m_started) {
            m_job = m_directoryLine;
            m_started = true;
        }
        m_job.append(line);
        m_job.append('\n');
        // Only session lines are counted, as the number of other lines in a job is not fixed here.
        // With no lines per job this test is never met, and the callers end the jobs themselves.
        if (kind == RunLineKind::Session && ++m_lines == m_linesPerJob)
            endJob();
    }
    bool finish() override { return m_failed.isEmpty(); }

    // A session without lines leaves the jobs empty; they are written all the same.
    void endJob()
    {
        // The number goes up even when the writing fails. The callers loop until written() reaches
        // their total, and would never finish if a failed job were not counted.
        const QString name = jobFileName(++m_written);
        const QString path = m_dir.filePath(name);
        // In checking mode a job whose name is not among the leftovers passes, since there is no
        // file to lose; a listed one must hold a start of this job's text.
        const bool kept =
            m_leftovers ? !m_leftovers->contains(name) || beginsJob(path, m_job) : writeNew(path, m_job);
        // The first failure is the one reported; a later one does not replace it.
        if (m_failed.isEmpty() && !kept)
            m_failed = path;
        m_job.clear();
        m_lines = 0;
        m_started = false;
    }
    int written() const { return m_written; }
    const QString &failed() const { return m_failed; }

private:
    QDir m_dir;
    // Counts session lines only, as given by the plan's session.
    qsizetype m_linesPerJob;
    // Kept with its line break, so it can be copied straight to the head of a job.
    QByteArray m_directoryLine;
    QByteArray m_job;
    qsizetype m_lines = 0;
    bool m_started = false;
    // The index of the last job ended, not the count made by this channel: with 3 jobs before, it
    // starts at 3 and the first file is 0004.ses.
    int m_written = 0;
    // Borrowed, so the list must outlive the channel. Null means that the jobs are written.
    const QStringList *m_leftovers = nullptr;
    QString m_failed;
};

QByteArray runnerScript(const QString &folder, const QString &executable)
{
    // The index and offset are added by awk, so "run_one.sh 08 1000" looks for job 1008. The list
    // is searched by its index column, and the status and log names use the number awk printed.
    // Exit code 2 stands for a call or folder that cannot be used, before Animator is started.
    const QString head = QStringLiteral(R"sh(#!/bin/sh
# Runs one job of this folder: run_one.sh INDEX [OFFSET], or the index in
# SLURM_ARRAY_TASK_ID; OFFSET is added to it, for an array that starts past job 1.
# QUENLOR_JOBS_DIR names the folder once it has been moved or copied elsewhere;
# QUENLOR_ANIMATOR overrides the executable named when the jobs were written.
jobs=${QUENLOR_JOBS_DIR:-%1}
exe=${QUENLOR_ANIMATOR:-%2}
index=${1:-${SLURM_ARRAY_TASK_ID:-}}
case $index in
    ''|*[!0-9]*) echo "usage: run_one.sh INDEX (or SLURM_ARRAY_TASK_ID set)" >&2; exit 2 ;;
esac
case ${2:-0} in
    *[!0-9]*) echo "usage: run_one.sh INDEX OFFSET, with OFFSET a number" >&2; exit 2 ;;
esac
# awk, since the shell reads a number with a leading zero as octal.
index=$(awk -v i="$index" -v o="${2:-0}" 'BEGIN { printf "%d", i + o }')
# Every path is made from the index given here, never from the list's own
# field; the file named there must be a plain name inside the folder.
line=$(awk -F '\t' -v i="$index" 'NR > 1 && $1 ~ /^[0-9]+$/ && $1 + 0 == i + 0 { print i + 0, $4; exit }' "$jobs/jobs.tsv") || exit 2
if [ -z "$line" ]; then
    echo "run_one.sh: no job $index in $jobs/jobs.tsv" >&2
    exit 2
fi
index=${line%% *}
file=${line#* }
case $file in
    ''|.*|*/*) echo "run_one.sh: job $index names no job file in $jobs/jobs.tsv" >&2; exit 2 ;;
esac
if [ -z "$exe" ]; then
    echo "run_one.sh: set QUENLOR_ANIMATOR to the Animator executable" >&2
    exit 2
fi
mkdir -p "$jobs/status" "$jobs/logs" || exit 2
status=$jobs/status/$index
)sh");
    // Animator runs in the background because a shell holds back its traps while a foreground
    // command runs, whereas `wait` is interrupted at once. A signal is passed on as TERM, and the
    // recorded code is 128 plus the signal's number: 129, 130 or 143. `child` is emptied before
    // the traps are set, so a signal that comes before the start kills nothing.
    const QString tail = QStringLiteral(R"sh(child=
stop() {
    [ -z "$child" ] || kill -TERM "$child" 2>/dev/null
    put "$1" "$(now)"
    exit "$1"
}
trap 'stop 129' HUP
trap 'stop 130' INT
trap 'stop 143' TERM
"$exe" -s "$jobs/$file" > "$jobs/logs/$index.log" 2>&1 &
child=$!
wait "$child"
code=$?
trap - HUP INT TERM
put "$code" "$(now)"
exit "$code"
)sh");
    // Only the head goes through arg(), and both values are filled in one pass, so a "%2" in the
    // folder's name is not replaced by the executable. The tail calls `put` and `now`, which
    // neither head nor tail defines, so the shared status text has to come between them.
    return (head.arg(shellQuoted(folder), shellQuoted(executable)) + jobStatusShell() + jobRunningShell() +
            tail)
        .toLocal8Bit();
}

// In Slurm's file name patterns "%" starts a replacement.
QString slurmPattern(const QString &path)
{
    // A folder "/data/50%A" is written as "/data/50%%A"; otherwise Slurm would put the array's
    // number in the path.
    return QString(path).replace(u'%', QStringLiteral("%%"));
}

QByteArray sbatchScript(const QString &folder, int jobs)
{
    const QString count = QString::number(jobs);
    // Joined with + rather than filled by arg(), which would take the "%8" of the throttle example
    // for a place marker. The output line is a comment to the shell and is read by Slurm, so the
    // folder stands there in plain double quotes, which is one reason folderRefusal turns away a
    // quote or a backslash.
    const QString script =
        QStringLiteral("#!/bin/sh\n#SBATCH --job-name=quenlor\n#SBATCH --array=1-") + count +
        QStringLiteral("\n#SBATCH --output=\"") + slurmPattern(folder) +
        QStringLiteral("/logs/slurm-%A_%a.out\"\n"
                       "# One array task runs the job of its index. Add a partition, a time "
                       "limit or\n# a throttle (--array=1-") +
        count + QStringLiteral("%8) on the sbatch command line.\njobs=${QUENLOR_JOBS_DIR:-") +
        shellQuoted(folder) + QStringLiteral("}\nexec \"$jobs/run_one.sh\" \"$SLURM_ARRAY_TASK_ID\"\n");
    return script.toLocal8Bit();
}

QByteArray submitText(const QString &folder, int jobs)
{
    // All four values go into one arg() call: with chained calls, a "%3" inside the folder's name
    // would be filled by the next value.
    return QStringLiteral(
               "# Slurm: a job array, one task per job\n%1\n"
               "# Slurm: again for the jobs not done\n"
               "sbatch --array=$(quenlor-batch --status %2 --pending) %3\n"
               "# GNU parallel: here, or with -S host1,host2 over ssh; run it again for the jobs not "
               "done\n%4\n"
               "# What became of each job\nquenlor-batch --status %2\n")
        .arg(slurmCommand(folder), shellQuoted(folder),
             shellQuoted(folder + QStringLiteral("/submit.sbatch")), parallelCommand(folder, jobs))
        .toLocal8Bit();
}

} // namespace

QString unsafeDirectoryText(const QString &directory)
{
    // When the directory holds both a ";" and a quote, the ";" is the one named.
    return QStringLiteral("run directory \"%1\" holds %2; Animator cannot change into it")
        .arg(shownText(directory), directory.contains(u';')
                                       ? QStringLiteral("a \";\", which would end its command")
                                       : QStringLiteral("a quote or a line break"));
}

QString setupRefusal(const RunPlan &plan, const QString &executable)
{
    for (const QString &directory : plan.directories)
        if (!isSafeRunDirectory(directory))
            return unsafeDirectoryText(directory);
    // An empty choice is accepted when the variable is set now. The script then has no default
    // executable, so the variable must also be set where the jobs run, or run_one.sh stops with a
    // message.
    if (executable.isEmpty() && qEnvironmentVariableIsEmpty("QUENLOR_ANIMATOR"))
        return QStringLiteral("no Animator executable is chosen for the jobs");
    if (plan.loops.isEmpty())
        return QStringLiteral("the set-up has no loop to run");
    return {};
}

QString folderRefusal(const QString &outDir)
{
    if (outDir.isEmpty())
        return QStringLiteral("no folder is chosen for the jobs");
    const QString folder = absoluteFolder(outDir);
    // These characters would break the quoted output line in submit.sbatch or the line structure
    // of the scripts. Line breaks are shown as \n and \r so that the message itself stays on one
    // line.
    if (folder.contains(u'"') || folder.contains(u'\\') || folder.contains(u'\n') || folder.contains(u'\r'))
        return QStringLiteral(
                   "the folder \"%1\" holds a quote, a backslash or a line break; job scripts cannot "
                   "name it")
            .arg(QString(folder).replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r")));
    // A folder that does not exist yet is fine, as writeSplit creates it.
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1 is not a folder").arg(folder);
    // The lock a run takes first is no content.
    const QStringList entries =
        info.exists()
            ? QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
            : QStringList();
    // Three kinds of folder pass: an empty one, one with the lock alone, and one whose jobs.tsv
    // starts with the header. In any other, the split would mix its files with foreign ones.
    if (!entries.isEmpty() && entries != QStringList{QStringLiteral(".jobs.lock")} && !isSplitFolder(folder))
        return QStringLiteral(
                   "%1 is not empty and holds no earlier split (no jobs.tsv); choose an empty folder")
            .arg(folder);
    return {};
}

QString splitRefusal(const RunPlan &plan, const QString &executable, const QString &outDir)
{
    const QString refusal = setupRefusal(plan, executable);
    return refusal.isEmpty() ? folderRefusal(outDir) : refusal;
}

SplitResult writeSplit(const RunPlan &plan, const RunOptions &options, const QString &outDir)
{
    SplitResult result;
    result.error = splitRefusal(plan, options.executable, outDir);
    if (!result.error.isEmpty())
        return result;
    const QString folder = absoluteFolder(outDir);
    result.folder = folder;
    QDir dir(folder);
    QList<Job> earlier;
    // Without a list there is no earlier split, and `earlier` stays empty: any file with a new
    // job's name then counts as the user's.
    if (QFileInfo::exists(jobsTsvPath(folder))) {
        const auto listed = earlierJobs(folder);
        if (!listed) {
            result.error =
                QStringLiteral("%1: the earlier split's job list is damaged; its files cannot be told "
                               "from others")
                    .arg(jobsTsvPath(folder));
            return result;
        }
        earlier = *listed;
    }
    // Multiplied in 64 bits so that the limit below is tested on the true product. Three
    // directories with four loops make 12 jobs; a plan without directories counts as one.
    const qint64 jobCount = qint64(std::max<qsizetype>(1, plan.directories.size())) * plan.loops.size();
    if (jobCount > std::numeric_limits<int>::max() / 2) {
        result.error = QStringLiteral("%1 jobs are more than a split can hold").arg(jobCount);
        return result;
    }
    // Comes before the folder is created or cleared, so a split refused up to here has changed
    // nothing on disk.
    if (const QString inTheWay = userFileInTheWay(folder, earlier, int(jobCount)); !inTheWay.isEmpty()) {
        result.error = inTheWay;
        return result;
    }
    if (!dir.mkpath(QStringLiteral("."))) {
        result.error = QStringLiteral("cannot create %1").arg(folder);
        return result;
    }
    if (const QString failed = clearEarlierSplit(folder, earlier); !failed.isEmpty()) {
        result.error = failed;
        return result;
    }
    // A copy, so the caller's options stay as they are. appendToSplit switches off the same two,
    // which keeps added jobs in the same form as the first ones.
    RunOptions jobOptions = options;
    jobOptions.hosted = false;
    jobOptions.pauseAfterLoop = false;

    // One empty name stands in for no directory, so the loops below still run once and the
    // directory column is left empty.
    const QStringList directories = plan.directories.isEmpty() ? QStringList{QString()} : plan.directories;
    QByteArray jobs = jobsHeader.toUtf8() + '\n';
    int index = 0;
    for (const QString &directory : directories) {
        // Changed for the list only, whose fields are parted by tabs; writeRun still gets the
        // plan's own text.
        QString shownDirectory = directory;
        shownDirectory.replace(u'\t', u' ');
        // Directories outside, loops inside: with two directories and three loops, job 4 is the
        // second directory's loop 1. The channel numbers files in the order writeRun sends them,
        // so both orders must agree or the list would describe the wrong files.
        for (qsizetype loop = 0; loop < plan.loops.size(); ++loop) {
            ++index;
            const QString name = jobFileName(index);
            jobs += (QString::number(index) + u'\t' + shownDirectory + u'\t' + QString::number(loop + 1) +
                     u'\t' + name + u'\n')
                        .toUtf8();
        }
    }
    // jobs.tsv first: a split cut short is still one, and the next split may replace it.
    if (const auto why = writeWhole(dir.filePath(QStringLiteral("jobs.tsv")), jobs)) {
        result.error = *why;
        return result;
    }
    JobFileChannel channel(dir, plan.session.lineCount());
    writeRun(plan, jobOptions, channel);
    // Ends the jobs the channel could not end by counting, so that every line of the list has its
    // file.
    while (channel.written() < index)
        channel.endJob();
    if (!channel.finish()) {
        result.error = QStringLiteral("cannot write %1").arg(channel.failed());
        return result;
    }
    const QString exe = jobExecutable(options.executable);
    const struct
    {
        QString name;
        QByteArray bytes;
        bool executable;
    } scripts[] = {{QStringLiteral("run_one.sh"), runnerScript(folder, exe), true},
                   {QStringLiteral("submit.sbatch"), sbatchScript(folder, index), true},
                   {QStringLiteral("submit.txt"), submitText(folder, index), false}};
    for (const auto &script : scripts) {
        if (const auto why = writeWhole(dir.filePath(script.name), script.bytes, script.executable)) {
            result.error = *why;
            return result;
        }
    }
    // run_one.sh makes these folders too, but only once a job has started. Slurm opens the output
    // file before that and does not create its folder, so logs must be there at submission.
    if (!dir.mkpath(QStringLiteral("logs")) || !dir.mkpath(QStringLiteral("status"))) {
        result.error = QStringLiteral("cannot create %1").arg(dir.filePath(QStringLiteral("logs")));
        return result;
    }
    // Set only when everything has been written, so a result with an error does not carry the new
    // count.
    result.jobs = index;
    return result;
}

// The plan holds all the loops, those already split included, and only the ones past the listed
// jobs are written. With 3 jobs listed and 5 loops in the plan, 0004.ses and 0005.ses are new and
// the existing job files are not touched.
SplitResult appendToSplit(const RunPlan &plan, const RunOptions &options, const QString &outDir)
{
    SplitResult result;
    result.folder = absoluteFolder(outDir);
    QDir dir(result.folder);
    // With several directories the added loops would belong between existing jobs, whose numbers
    // would then have to change.
    if (plan.directories.size() > 1) {
        result.error = QStringLiteral("loops are added only to a run of one run directory");
        return result;
    }
    const auto listed = earlierJobs(result.folder);
    if (!listed || listed->isEmpty()) {
        result.error = QStringLiteral("%1: no job list that reads").arg(jobsTsvPath(result.folder));
        return result;
    }
    // Jobs of one directory are its loops in order: the new loops follow them.
    const QList<Job> &earlier = *listed;
    // Loop equals index only in a run of one directory: with two directories of three loops, job 4
    // has loop 1 and is refused here.
    for (const Job &job : earlier)
        if (job.loop != job.index) {
            result.error =
                QStringLiteral("%1: its jobs are not one per loop").arg(jobsTsvPath(result.folder));
            return result;
        }
    const int before = int(earlier.size());
    if (plan.loops.size() <= before) {
        result.error = QStringLiteral("no loop to add after the %1 of the run").arg(before);
        return result;
    }
    if (plan.loops.size() > std::numeric_limits<int>::max() / 2) {
        result.error = QStringLiteral("%1 jobs are more than a split can hold").arg(plan.loops.size());
        return result;
    }
    const int total = int(plan.loops.size());
    if (const QString linked = linkedRunFolder(result.folder); !linked.isEmpty()) {
        result.error = linked;
        return result;
    }
    RunOptions jobOptions = options;
    jobOptions.hosted = false;
    jobOptions.pauseAfterLoop = false;
    RunPlan added = plan;
    added.loops = plan.loops.mid(before);
    // Job files no list names yet are those of an append cut short before
    // its list was written, when each is the start of what goes there now;
    // anything else is the user's and stays.
    if (const QStringList unlisted = unlistedJobFiles(result.folder, earlier, total); !unlisted.isEmpty()) {
        // A trial pass over the same run that compares and writes nothing. It covers the leftovers
        // before the first is removed, so one foreign file among them leaves them all in place.
        JobFileChannel check(dir, plan.session.lineCount(), before, &unlisted);
        writeRun(added, jobOptions, check);
        while (check.written() < total)
            check.endJob();
        if (!check.finish()) {
            result.error = inTheWayMessage(check.failed());
            return result;
        }
        // They have to go before the real pass, because writeNew does not open a file that exists.
        for (const QString &name : unlisted)
            if (!QFile::remove(dir.filePath(name))) {
                result.error = QStringLiteral("cannot remove %1").arg(dir.filePath(name));
                return result;
            }
    }
    JobFileChannel channel(dir, plan.session.lineCount(), before);
    writeRun(added, jobOptions, channel);
    while (channel.written() < total)
        channel.endJob();
    if (!channel.finish()) {
        result.error = QStringLiteral("cannot write %1").arg(channel.failed());
        return result;
    }
    // The list last and whole: until it names them, the new jobs are not the run's.
    QString shownDirectory = plan.directories.value(0);
    shownDirectory.replace(u'\t', u' ');
    // The whole list is made anew, the old lines too, with the directory taken from this plan and
    // the loop equal to the index.
    QByteArray jobs = jobsHeader.toUtf8() + '\n';
    for (int index = 1; index <= total; ++index)
        jobs += (QString::number(index) + u'\t' + shownDirectory + u'\t' + QString::number(index) + u'\t' +
                 jobFileName(index) + u'\n')
                    .toUtf8();
    if (const auto why = writeWhole(jobsTsvPath(result.folder), jobs)) {
        result.error = *why;
        return result;
    }
    // The scripts name the count of jobs: a cluster's array covers the new ones too.
    for (const auto &[name, bytes] :
         {std::pair{QStringLiteral("submit.sbatch"), sbatchScript(result.folder, total)},
          std::pair{QStringLiteral("submit.txt"), submitText(result.folder, total)}}) {
        // A script that is no longer there is not brought back. run_one.sh needs no rewriting, as
        // it holds no count and searches the list each time it runs.
        if (!QFileInfo::exists(dir.filePath(name)))
            continue;
        if (const auto why = writeWhole(dir.filePath(name), bytes, name.endsWith(QLatin1String(".sbatch")))) {
            result.error = *why;
            return result;
        }
    }
    result.jobs = total;
    return result;
}

namespace {

// The indexes that have an entry in status/, listed once: asking for each
// job's file would cost a look per job, most of them for jobs not run.
QSet<int> statusEntries(const QString &statusDir)
{
    QSet<int> found;
    QDirIterator it(statusDir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString name = it.nextFileInfo().fileName();
        bool ok = false;
        const int index = name.toInt(&ok);
        // Only the plain form of an index counts: "12" does, while "012", "+12" and a temporary
        // "12.345.tmp" do not.
        if (ok && index > 0 && !name.startsWith(u'+') && !name.startsWith(u'0'))
            found.insert(index);
    }
    return found;
}

} // namespace

// Jobs read before a failure stay in the result, so a caller must look at `error` before it uses
// the list.
JobsRead readJobs(const QString &outDir)
{
    JobsRead read;
    const QString path = jobsTsvPath(QDir::cleanPath(outDir));
    if (!QFileInfo(outDir).isDir()) {
        read.error = QStringLiteral("%1 is not a folder").arg(outDir);
        return read;
    }
    QFile file;
    QString why;
    if (!openRegularFile(file, path, &why)) {
        read.error = QFileInfo::exists(path)
                         ? QStringLiteral("%1: cannot be read (%2)").arg(path, why)
                         : QStringLiteral("%1: no job list (is this a folder written by --split?)").arg(path);
        return read;
    }
    if (file.size() > jobsTsvCap) {
        read.error = QStringLiteral("%1: too large for a job list").arg(path);
        return read;
    }
    const QString statusDir = QDir(outDir).filePath(QStringLiteral("status"));
    const QSet<int> statuses = statusEntries(statusDir);
    const QByteArray header = jobsHeader.toUtf8();
    QByteArray line;
    int lineNumber = 0;
    while (!file.atEnd()) {
        line = file.readLine();
        ++lineNumber;
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (lineNumber == 1) {
            if (line != header) {
                read.error = QStringLiteral("%1: line 1 is not the job list header").arg(path);
                return read;
            }
            continue;
        }
        // A single blank line at the very end is forgiven; elsewhere it goes to the parser and is
        // reported as damage.
        if (line.isEmpty() && file.atEnd())
            break;
        JobStatus status;
        if (!parseJobLine(line, lineNumber - 1, status.job, true)) {
            read.error = QStringLiteral("%1: line %2 is damaged").arg(path).arg(lineNumber);
            return read;
        }
        // Jobs of one directory follow each other: they share its text.
        if (!read.jobs.isEmpty() && read.jobs.constLast().job.directory == status.job.directory)
            status.job.directory = read.jobs.constLast().job.directory;
        // A job without an entry keeps its default state and costs no file access. A status file
        // that cannot be read ends the whole reading with its error, unlike in readJobStatus.
        if (statuses.contains(status.job.index) &&
            !readJobStatusFile(jobStatusPath(outDir, status.job.index), status, read.error))
            return read;
        read.jobs.append(std::move(status));
    }
    // Tells a file of no bytes from one that has its header but no job, which is caught next.
    if (lineNumber == 0) {
        read.error = QStringLiteral("%1: empty, not a job list").arg(path);
        return read;
    }
    // A split always has a job: a list of none is what is left of one.
    if (read.jobs.isEmpty()) {
        read.error = QStringLiteral("%1: lists no job; the folder is damaged").arg(path);
        return read;
    }
    return read;
}

// Gives no error: when the status file is missing or cannot be read, the job comes back with the
// default state. The reset drops whatever a failed reading had already filled in.
JobStatus readJobStatus(const QString &outDir, const Job &job)
{
    JobStatus status;
    status.job = job;
    const QString path = jobStatusPath(outDir, job.index);
    QString error;
    if (QFileInfo::exists(path) && !readJobStatusFile(path, status, error)) {
        status = JobStatus();
        status.job = job;
    }
    return status;
}

QString jobStateText(const JobStatus &status)
{
    switch (status.state) {
    case JobState::Done:
        return QStringLiteral("done");
    case JobState::Failed:
        return QStringLiteral("failed (exit %1)").arg(status.exitCode);
    case JobState::Running:
        return QStringLiteral("running");
    case JobState::NotRun:
        break;
    }
    return QStringLiteral("not run");
}

QString jobsSummary(const QList<JobStatus> &jobs)
{
    // Indexed by the state's number, so the states must have the values 0 to 3; another state
    // needs a longer array and a place in the text.
    int counts[4] = {};
    for (const JobStatus &status : jobs)
        ++counts[int(status.state)];
    return QStringLiteral("%1 jobs: %2 done, %3 failed, %4 running, %5 not run")
        .arg(jobs.size())
        .arg(counts[int(JobState::Done)])
        .arg(counts[int(JobState::Failed)])
        .arg(counts[int(JobState::Running)])
        .arg(counts[int(JobState::NotRun)]);
}

bool allDone(const QList<JobStatus> &jobs)
{
    // True for an empty list as well, which is what readJobs returns for a folder it cannot read,
    // so its error has to be tested first.
    return std::all_of(jobs.begin(), jobs.end(),
                       [](const JobStatus &s) { return s.state == JobState::Done; });
}

// Joins neighbours into the form sbatch takes for --array: 1, 2, 3, 5, 7, 8 gives "1-3,5,7-8". The
// input must ascend, since each index is compared only with the one before it.
QString arrayRanges(const QList<int> &ascending)
{
    QStringList parts;
    for (qsizetype i = 0; i < ascending.size();) {
        qsizetype j = i;
        while (j + 1 < ascending.size() && ascending.at(j + 1) == ascending.at(j) + 1)
            ++j;
        parts.append(j == i ? QString::number(ascending.at(i))
                            : QStringLiteral("%1-%2").arg(ascending.at(i)).arg(ascending.at(j)));
        i = j + 1;
    }
    return parts.join(u',');
}

// Everything not done is included, running jobs too, so submitting these ranges while jobs run
// would start those a second time. The list from readJobs is already in ascending order; when all
// are done the result is empty.
QString pendingRanges(const QList<JobStatus> &jobs)
{
    QList<int> pending;
    for (const JobStatus &status : jobs)
        if (status.state != JobState::Done)
            pending.append(status.job.index);
    return arrayRanges(pending);
}

QString slurmCommand(const QString &outDir)
{
    return QStringLiteral("sbatch ") + shellQuoted(absoluteFolder(outDir) + QStringLiteral("/submit.sbatch"));
}

QString parallelCommand(const QString &outDir, int jobs)
{
    const QString folder = absoluteFolder(outDir);
    // seq supplies the indexes 1 to `jobs`, one for each call of run_one.sh. The joblog is what
    // --resume-failed reads on a second run to pass over jobs that succeeded. The count is made a
    // string so that all values fill in one pass and a "%3" in the folder's name stays as it is.
    return QStringLiteral("seq %1 | parallel -q --joblog %2 --resume-failed %3")
        .arg(QString::number(jobs), shellQuoted(folder + QStringLiteral("/parallel.joblog")),
             shellQuoted(folder + QStringLiteral("/run_one.sh")));
}

QString linkedRunFolder(const QString &outDir)
{
    // A missing folder is no hindrance. The link is tested first, because exists() and isDir()
    // follow it and would take a link to a folder for a real one.
    for (const QString &name : {QStringLiteral("logs"), QStringLiteral("status")}) {
        const QFileInfo info(QDir(outDir).filePath(name));
        if (info.isSymLink())
            return QStringLiteral("%1 is a link; Quenlor writes nothing through one: remove it")
                .arg(info.filePath());
        if (info.exists() && !info.isDir())
            return QStringLiteral("%1 is not a folder").arg(info.filePath());
    }
    return {};
}

// A relative executable with a folder part would be looked for in each job's
// own working folder; a bare name is left to PATH on the node.
QString jobExecutable(const QString &executable)
{
    // From /home/work, "bin/animator" becomes "/home/work/bin/animator", while "animator" is
    // returned unchanged.
    if (executable.contains(u'/') && QFileInfo(executable).isRelative())
        return QFileInfo(executable).absoluteFilePath();
    return executable;
}
