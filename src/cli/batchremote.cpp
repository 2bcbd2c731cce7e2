#include "batchremote.h"

#include "batch.h"
#include "counted.h"
#include "runs/remoterun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

const QString job = QStringLiteral("job");
const QString jobs = QStringLiteral("jobs");
const QString array = QStringLiteral("array");
const QString arrays = QStringLiteral("arrays");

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

int fail(ExitStatus status, const QString &message)
{
    QTextStream(stderr) << "quenlor-batch: " << message << '\n';
    return status;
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
    if (!parser.optionNames().contains(name))
        return std::nullopt;
    return parser.value(name);
}

void printRound(const RoundOutcome &round)
{
    QTextStream out(stdout);
    out << jobsSummary(round.jobs);
    if (!round.queued.isEmpty())
        out << "; in the queue: " << round.queued.join(QStringLiteral(", "));
    out << "; " << round.fetched << " result files here\n";
    out.flush();
}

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
                       cancelOption(), pollOption()});
}

std::optional<int> remoteCommandWithoutFile(const QCommandLineParser &parser, const QString &)
{
    const std::optional<QString> resume = givenValue(parser, QStringLiteral("resume"));
    const bool remoteResume = resume && submittedToCluster(*resume);
    const int commands = int(parser.isSet(watchOption())) + int(parser.isSet(fetchOption())) +
                         int(parser.isSet(cancelOption())) + int(remoteResume);
    if (parser.isSet(submitOption()) && parser.optionNames().contains(QStringLiteral("run-jobs")))
        return fail(ExitUsage, QStringLiteral("give one of --submit and --run-jobs"));
    if (commands == 0) {
        if (parser.isSet(pollOption()))
            return fail(ExitUsage, QStringLiteral("--poll goes with --watch"));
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
    const SshSetup setup = sshSetup();
    if (remoteResume) {
        const SubmitOutcome outcome = resubmitStudy(*resume, setup);
        if (!outcome.error.isEmpty())
            return fail(ExitFailure, outcome.error);
        QTextStream(stdout) << (outcome.jobs == 0 ? QStringLiteral("every job is done; nothing submitted")
                                                  : QStringLiteral("%1 submitted again in %2")
                                                        .arg(counted(outcome.jobs, job, jobs),
                                                             counted(outcome.sbatchCalls, array, arrays)))
                            << '\n';
        return ExitOk;
    }
    if (parser.isSet(cancelOption())) {
        const QString folder = parser.value(cancelOption());
        QStringList cancelled;
        if (const auto error =
                cancelStudy(folder, setup, QProcessEnvironment::systemEnvironment(), &cancelled))
            return fail(ExitFailure, *error);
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
        const RoundOutcome round = fetchRound(parser.value(fetchOption()), setup);
        if (round.error.isEmpty())
            printRound(round);
        return roundStatus(round);
    }
    const QString folder = parser.value(watchOption());
    const std::optional<RemoteRecord> record = readRemoteRecord(folder);
    if (!record)
        return fail(
            ExitFailure,
            QStringLiteral("%1 was not submitted to a cluster (no remote record in run.json)").arg(folder));
    int poll = record->profile.pollSeconds;
    if (parser.isSet(pollOption())) {
        bool number = false;
        poll = parser.value(pollOption()).toInt(&number);
        if (!number || poll < minimumPollSeconds)
            return fail(
                ExitUsage,
                QStringLiteral("--poll takes a number of seconds, at least %1").arg(minimumPollSeconds));
    }
    const RoundOutcome last = watchStudy(folder, setup, poll, [](const RoundOutcome &round) {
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

int submitToCluster(const QCommandLineParser &parser, const Setup &setup, const QString &settingsDir,
                    const QString &executable)
{
    SubmitRequest request;
    const QString named = parser.value(submitOption());
    const InlineProfile inlined = parseInlineProfile(named);
    if (!inlined.error.isEmpty())
        return fail(ExitUsage, QStringLiteral("--submit %1").arg(inlined.error));
    if (inlined.isInline) {
        request.profile = inlined.profile;
        request.profile.name = named;
    } else {
        const QString path = clusterProfilesPath(settingsDir);
        const ProfilesRead read = readClusterProfiles(path);
        if (!read.error.isEmpty())
            return fail(ExitFailure, read.error);
        const auto found = std::find_if(read.profiles.begin(), read.profiles.end(),
                                        [&named](const ClusterProfile &p) { return p.name == named; });
        if (found == read.profiles.end())
            return fail(
                ExitUsage,
                QStringLiteral("--submit: no cluster profile is named \"%1\" in %2").arg(named, path));
        request.profile = *found;
    }
    if (parser.isSet(sshConfigOption()))
        request.profile.sshConfig = QFileInfo(parser.value(sshConfigOption())).absoluteFilePath();
    for (const QString &text : parser.values(pathMapOption())) {
        const std::optional<PathMapEntry> entry = parsePathMap(text);
        if (!entry)
            return fail(ExitUsage, QStringLiteral("--path-map %1: give LOCAL=REMOTE").arg(text));
        request.profile.pathMap.append(*entry);
    }
    if (const QString why = profileRefusal(request.profile); !why.isEmpty())
        return fail(ExitUsage, why);
    request.folder = givenValue(parser, QStringLiteral("jobs-dir")).value_or(QString());
    request.settingsDir = settingsDir;
    request.executable = executable;
    request.commandLine = QCoreApplication::arguments();
    const SubmitOutcome outcome = submitStudy(setup, request, sshSetup());
    if (!outcome.error.isEmpty()) {
        if (!outcome.folder.isEmpty())
            QTextStream(stderr) << "quenlor-batch: the run's folder is " << outcome.folder << '\n';
        return fail(ExitFailure, outcome.error);
    }
    QTextStream(stdout) << outcome.folder << '\n'
                        << QStringLiteral("%1 submitted in %2")
                               .arg(counted(outcome.jobs, job, jobs),
                                    counted(outcome.sbatchCalls, array, arrays))
                        << '\n';
    return ExitOk;
}
