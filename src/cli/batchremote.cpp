/*
 * Carries out the command line's cluster work: it checks which options go together, settles on one
 * cluster profile, then submits, follows, fetches, cancels or resubmits a study and prints the
 * result. Helpers that choose a profile return either the profile or an exit status; when a status
 * comes back its message is already on standard error, so the caller just returns it. The options
 * must be registered with addRemoteOptions before the parser reads the arguments. A command that
 * needs no set-up file is handled by remoteCommandWithoutFile, and a valid --submit passes through
 * it to submitToCluster.
 */
#include "batchremote.h"

#include "batch.h"
#include "counted.h"
#include "files/regularfile.h"
#include "runs/remoterun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <variant>

namespace {

// Singular and plural forms handed to counted() for the messages about jobs and Slurm arrays.
const QString job = QStringLiteral("job");
const QString jobs = QStringLiteral("jobs");
const QString array = QStringLiteral("array");
const QString arrays = QStringLiteral("arrays");

// Built on the first call and returned by reference, like the options after it, so registration
// and later lookups use the same object and the name is spelled once.
const QCommandLineOption &submitOption()
{
    static const QCommandLineOption option(
        QStringLiteral("submit"),
        QStringLiteral(
            "Submit the study to a Slurm cluster over ssh: a profile of Options > Clusters, or "
            "ssh:DEST:REMOTE_BASE. The run's folder (the runs store, or --jobs-dir) keeps where it "
            "went."),
        QStringLiteral("PROFILE"));
    return option;
}

const QCommandLineOption &sshConfigOption()
{
    static const QCommandLineOption option(QStringLiteral("ssh-config"),
                                           QStringLiteral("With --submit: the ssh config file (ssh -F)."),
                                           QStringLiteral("FILE"));
    return option;
}

const QCommandLineOption &pathMapOption()
{
    static const QCommandLineOption option(
        QStringLiteral("path-map"),
        QStringLiteral("With --submit: run directories under LOCAL are REMOTE on the cluster (repeatable)."),
        QStringLiteral("LOCAL=REMOTE"));
    return option;
}

const QCommandLineOption &watchOption()
{
    static const QCommandLineOption option(
        QStringLiteral("watch"),
        QStringLiteral("Follow a study on its cluster until every job has ended, fetching statuses, logs and "
                       "pictures as they come; exit status as --status."),
        QStringLiteral("OUTDIR"));
    return option;
}

const QCommandLineOption &fetchOption()
{
    static const QCommandLineOption option(
        QStringLiteral("fetch"),
        QStringLiteral("One round of --watch: statuses, logs and pictures fetched once."),
        QStringLiteral("OUTDIR"));
    return option;
}

const QCommandLineOption &cancelOption()
{
    static const QCommandLineOption option(QStringLiteral("cancel"),
                                           QStringLiteral("Cancel every job of a study on its cluster."),
                                           QStringLiteral("OUTDIR"));
    return option;
}

const QCommandLineOption &pollOption()
{
    static const QCommandLineOption option(
        QStringLiteral("poll"),
        QStringLiteral("With --watch: ask the cluster every SECONDS (at least 10; default: the profile's, "
                       "30)."),
        QStringLiteral("SECONDS"));
    return option;
}

const QCommandLineOption &clusterOption()
{
    static const QCommandLineOption option(
        QStringLiteral("cluster"),
        QStringLiteral("With --watch, --fetch, --cancel or --resume of a study: reach its cluster with this "
                       "profile, or ssh:DEST:REMOTE_BASE (with --ssh-config), instead of your profile of the "
                       "name its record gives."),
        QStringLiteral("PROFILE"));
    return option;
}

// Prints the message and gives the status back, so a refusal is a single return statement. In the
// functions that return a variant, the int result selects the status alternative. Messages can
// carry typed names and paths, so the text goes through shownText first.
int fail(ExitStatus status, const QString &message)
{
    QTextStream(stderr) << "quenlor-batch: " << shownText(message) << '\n';
    return status;
}

// A profile as the user names it: one of theirs, or inline.
std::variant<ClusterProfile, int> namedProfile(const QCommandLineParser &parser, const QString &named,
                                               const QString &option, const QString &settingsDir)
{
    ClusterProfile profile;
    const InlineProfile inlined = parseInlineProfile(named);
    // A text that is inline but malformed stops here; otherwise it would be looked up as a profile
    // name and the user would get the wrong message.
    if (!inlined.error.isEmpty())
        return fail(ExitUsage, QStringLiteral("%1 %2").arg(option, inlined.error));
    if (inlined.isInline) {
        profile = inlined.profile;
        // The whole typed text becomes the name: "ssh:login:/scratch" is then the profile's name
        // as well as its definition.
        profile.name = named;
    } else {
        const QString path = clusterProfilesPath(settingsDir);
        const ProfilesRead read = readClusterProfiles(path);
        // An unreadable profiles file is ExitFailure, while a name that is not in it is ExitUsage,
        // so a script can tell a broken setting from a mistyped option.
        if (!read.error.isEmpty())
            return fail(ExitFailure, read.error);
        const auto found = std::find_if(read.profiles.begin(), read.profiles.end(),
                                        [&named](const ClusterProfile &p) { return p.name == named; });
        if (found == read.profiles.end())
            return fail(
                ExitUsage,
                QStringLiteral("%1: no cluster profile is named \"%2\" in %3").arg(option, named, path));
        profile = *found;
    }
    // Applied last, so it replaces the ssh config of a stored profile as well as of an inline one.
    // The path is made absolute against the current folder, so it still names the same file if the
    // working directory changes.
    if (parser.isSet(sshConfigOption()))
        profile.sshConfig = QFileInfo(parser.value(sshConfigOption())).absoluteFilePath();
    return profile;
}

// The profile a study's cluster is reached with: the one given, or the
// user's own of the name the record gives. What the record alone names is
// shown, never used.
std::variant<ClusterProfile, int> studyProfile(const QCommandLineParser &parser, const QString &folder,
                                               const QString &settingsDir)
{
    if (parser.isSet(clusterOption())) {
        auto given =
            namedProfile(parser, parser.value(clusterOption()), QStringLiteral("--cluster"), settingsDir);
        // Only a profile is checked for refusal; a status from namedProfile has been reported
        // already and passes through unchanged.
        if (const auto *profile = std::get_if<ClusterProfile>(&given))
            if (const QString why = profileRefusal(*profile); !why.isEmpty())
                return fail(ExitUsage, why);
        return given;
    }
    const ProfilesRead read = readClusterProfiles(clusterProfilesPath(settingsDir));
    if (!read.error.isEmpty())
        return fail(ExitFailure, read.error);
    const ClusterAccess access = clusterAccess(folder, read.profiles);
    // Three answers are told apart in this order: a usable profile, an error, and otherwise a
    // question. The question is printed with advice to name a profile through --cluster, and the
    // command ends without contacting the cluster.
    if (access.profile)
        return *access.profile;
    if (!access.error.isEmpty())
        return fail(ExitFailure, access.error);
    return fail(ExitFailure,
                access.question + QStringLiteral(" It is used only when you name it: give --cluster (and "
                                                 "--ssh-config) with a profile of yours that reaches it."));
}

// Off a terminal nobody could answer ssh, so it must not ask.
SshSetup sshSetup()
{
    SshSetup setup;
    setup.controlDir = sshControlDir();
    setup.batchMode = !isTerminal(stdin);
    return setup;
}

// An option of another part of quenlor-batch, when it was given.
std::optional<QString> givenValue(const QCommandLineParser &parser, const QString &name)
{
    // The list holds only names found on the command line, so this also works for an option the
    // parser does not define, where value() would print a Qt warning.
    if (!parser.optionNames().contains(name))
        return std::nullopt;
    return parser.value(name);
}

// One line for each round. With nothing queued the middle part is left out; with jobs 12 and 13
// queued and 4 files fetched, the summary is followed by "; in the queue: 12, 13; 4 result files
// here".
void printRound(const RoundOutcome &round)
{
    QTextStream out(stdout);
    out << jobsSummary(round.jobs);
    if (!round.queued.isEmpty())
        out << "; in the queue: " << round.queued.join(QStringLiteral(", "));
    out << "; " << round.fetched << " result files here\n";
    out.flush();
}

// An error outranks the job states and is printed here, which is why callers do not print a failed
// round themselves. Without an error the status is ExitOk only once all jobs are done, so fetching
// from a study that is still running gives ExitFailure.
int roundStatus(const RoundOutcome &round)
{
    if (!round.error.isEmpty())
        return fail(ExitFailure, round.error);
    return allDone(round.jobs) ? ExitOk : ExitFailure;
}

} // namespace

void addRemoteOptions(QCommandLineParser &parser)
{
    parser.addOptions({submitOption(), sshConfigOption(), pathMapOption(), watchOption(), fetchOption(),
                       cancelOption(), pollOption(), clusterOption()});
}

// Works in three stages: option combinations, then the profile, then the one command. Bad
// combinations are refused before any profile is read. An int is the final exit status; nullopt
// also comes back for a valid --submit, which wantsSubmit then detects.
std::optional<int> remoteCommandWithoutFile(const QCommandLineParser &parser, const QString &settingsDir)
{
    const std::optional<QString> resume = givenValue(parser, QStringLiteral("resume"));
    // A --resume counts as a command here only if its folder was submitted to a cluster; for other
    // folders it adds nothing to the count below.
    const bool remoteResume = resume && submittedToCluster(*resume);
    // Each bool adds 0 or 1, so --watch together with --fetch gives 2 and is refused further down.
    const int commands = int(parser.isSet(watchOption())) + int(parser.isSet(fetchOption())) +
                         int(parser.isSet(cancelOption())) + int(remoteResume);
    if (parser.isSet(submitOption()) && parser.optionNames().contains(QStringLiteral("run-jobs")))
        return fail(ExitUsage, QStringLiteral("give one of --submit and --run-jobs"));
    // With no command, the options that only modify one are refused instead of being silently
    // ignored. --ssh-config and --path-map stay allowed when --submit is there to use them.
    if (commands == 0) {
        if (parser.isSet(pollOption()))
            return fail(ExitUsage, QStringLiteral("--poll goes with --watch"));
        if (parser.isSet(clusterOption()))
            return fail(ExitUsage,
                        QStringLiteral("--cluster goes with --watch, --fetch, --cancel and --resume"));
        if (!parser.isSet(submitOption()) &&
            (parser.isSet(sshConfigOption()) || parser.isSet(pathMapOption())))
            return fail(ExitUsage, QStringLiteral("--ssh-config and --path-map go with --submit"));
        return std::nullopt;
    }
    if (commands > 1 || parser.isSet(submitOption()))
        return fail(ExitUsage,
                    QStringLiteral("give one of --submit, --watch, --fetch, --cancel and --resume"));
    if (!parser.positionalArguments().isEmpty())
        return fail(ExitUsage, QStringLiteral("--watch, --fetch, --cancel and --resume take no FILE"));
    // Without --cluster the profile comes from the user's stored ones and namedProfile, the only
    // reader of --ssh-config, is not called, so the option would have no effect.
    if (parser.isSet(pathMapOption()) || (parser.isSet(sshConfigOption()) && !parser.isSet(clusterOption())))
        return fail(ExitUsage,
                    QStringLiteral("--ssh-config goes with --submit or --cluster, --path-map with --submit"));
    const SshSetup setup = sshSetup();
    // Exactly one command is set by now, so the order of these tests does not matter and --watch
    // is what remains.
    const QString folder = remoteResume                   ? *resume
                           : parser.isSet(cancelOption()) ? parser.value(cancelOption())
                           : parser.isSet(fetchOption())  ? parser.value(fetchOption())
                                                          : parser.value(watchOption());
    const std::variant<ClusterProfile, int> access = studyProfile(parser, folder, settingsDir);
    if (const int *status = std::get_if<int>(&access))
        return *status;
    const ClusterProfile &profile = std::get<ClusterProfile>(access);
    if (remoteResume) {
        const SubmitOutcome outcome = resubmitStudy(folder, profile, setup);
        if (!outcome.error.isEmpty())
            return fail(ExitFailure, outcome.error);
        // Zero jobs is a success: there was nothing left to submit.
        QTextStream(stdout) << (outcome.jobs == 0 ? QStringLiteral("every job is done; nothing submitted")
                                                  : QStringLiteral("%1 submitted again in %2")
                                                        .arg(counted(outcome.jobs, job, jobs),
                                                             counted(outcome.sbatchCalls, array, arrays)))
                            << '\n';
        return ExitOk;
    }
    if (parser.isSet(cancelOption())) {
        QStringList cancelled;
        // An error ends the command before the list is looked at; an empty list without an error
        // means nothing was queued or running, which still exits with ExitOk.
        if (const auto error =
                cancelStudy(folder, profile, setup, QProcessEnvironment::systemEnvironment(), &cancelled))
            return fail(ExitFailure, *error);
        // Read only for the cluster's name in the message. The record's name is used because
        // --cluster may have reached the cluster through a profile of another name; if the record
        // cannot be read the name stays empty and the cancel still counts as done.
        const std::optional<RemoteRecord> record = readRemoteRecord(folder);
        const QString cluster = record ? record->profile.name : QString();
        QTextStream(stdout) << (cancelled.isEmpty()
                                    ? QStringLiteral(
                                          "nothing of %1 was queued or running on %2; nothing cancelled")
                                          .arg(folder, cluster)
                                    : QStringLiteral("cancelled %1 of %2 on %3: %4")
                                          .arg(counted(cancelled.size(), array, arrays), folder, cluster,
                                               cancelled.join(QStringLiteral(", "))))
                            << '\n';
        return ExitOk;
    }
    if (parser.isSet(fetchOption())) {
        const RoundOutcome round = fetchRound(folder, profile, setup);
        if (round.error.isEmpty())
            printRound(round);
        return roundStatus(round);
    }
    int poll = profile.pollSeconds;
    if (parser.isSet(pollOption())) {
        bool number = false;
        // Text such as "abc" leaves number false. A value below minimumPollSeconds is refused, not
        // raised to the minimum, so the user learns that the asked interval is not used.
        poll = parser.value(pollOption()).toInt(&number);
        if (!number || poll < minimumPollSeconds)
            return fail(
                ExitUsage,
                QStringLiteral("--poll takes a number of seconds, at least %1").arg(minimumPollSeconds));
    }
    // The callback prints each round that has no error and returns true every time. A failed round
    // is left out here; if it is the last one, roundStatus prints its error and turns it into the
    // exit status.
    const RoundOutcome last = watchStudy(folder, profile, setup, poll, [](const RoundOutcome &round) {
        if (round.error.isEmpty())
            printRound(round);
        return true;
    });
    return roundStatus(last);
}

bool wantsSubmit(const QCommandLineParser &parser)
{
    return parser.isSet(submitOption());
}

// Completes the profile before checking it, then hands the whole request to submitStudy. Mistakes
// in the options return before that call.
int submitToCluster(const QCommandLineParser &parser, const Setup &setup, const QString &settingsDir,
                    const QString &executable)
{
    SubmitRequest request;
    std::variant<ClusterProfile, int> named =
        namedProfile(parser, parser.value(submitOption()), QStringLiteral("--submit"), settingsDir);
    if (const int *status = std::get_if<int>(&named))
        return *status;
    request.profile = std::get<ClusterProfile>(named);
    for (const QString &text : parser.values(pathMapOption())) {
        const std::optional<PathMapEntry> entry = parsePathMap(text);
        if (!entry)
            return fail(ExitUsage, QStringLiteral("--path-map %1: give LOCAL=REMOTE").arg(text));
        // Added after the entries the profile already has, on the request's own copy, so the
        // stored profile is not changed.
        request.profile.pathMap.append(*entry);
    }
    // Checked only now so that the check sees the --path-map entries too; studyProfile makes the
    // same check for a profile given with --cluster.
    if (const QString why = profileRefusal(request.profile); !why.isEmpty())
        return fail(ExitUsage, why);
    // Without --jobs-dir the folder is left empty, and the one actually used is read from the
    // outcome.
    request.folder = givenValue(parser, QStringLiteral("jobs-dir")).value_or(QString());
    request.settingsDir = settingsDir;
    request.executable = executable;
    request.commandLine = QCoreApplication::arguments();
    const SubmitOutcome outcome = submitStudy(setup, request, sshSetup());
    if (!outcome.error.isEmpty()) {
        // A submission can fail after its folder has been chosen. The folder is then named on
        // standard error, so the user can find what is there, and standard output stays empty.
        if (!outcome.folder.isEmpty())
            QTextStream(stderr) << "quenlor-batch: the run's folder is " << outcome.folder << '\n';
        return fail(ExitFailure, outcome.error);
    }
    // The folder stands alone on the first line, in the form --watch, --fetch and --cancel take as
    // their value.
    QTextStream(stdout) << outcome.folder << '\n'
                        << QStringLiteral("%1 submitted in %2")
                               .arg(counted(outcome.jobs, job, jobs),
                                    counted(outcome.sbatchCalls, array, arrays))
                        << '\n';
    return ExitOk;
}
