/*
 * Turns a cluster profile into the argument lists for ssh, rsync and Slurm commands and reads back
 * what those commands print; it starts no process itself. Profiles come from a JSON file or from
 * inline text and are checked separately, since the readers take what they find and the builders
 * paste fields in unchecked. The ssh options are built in one place and shared by the ssh calls
 * and rsync's remote shell, so both find the same control socket. To submit, job indexes are cut
 * into array chunks, and each chunk's offset goes to the batch script, which passes it on beside
 * the task number. Ids read from sbatch, squeue and sacct are reduced to plain array job numbers,
 * the form scancel is given.
 */
#include "runs/remote.h"

#include "files/regularfile.h"
#include "files/savefile.h"
#include "runs/jobs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// 1 MiB, for a file of a few hand-sized entries; a larger one is refused before it is opened.
constexpr qint64 profilesCap = qint64(1) << 20;

// Tabs count as control characters here, as do line breaks and DEL; an ordinary space does not.
bool hasControl(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c == u'\x7f'; });
}

bool hasBlank(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// Works on the text alone: "/a/b/../c/" becomes "/a/c", links are not followed and a relative path
// stays relative. The callers rely on the trailing slash being gone, except for the root itself.
QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(path);
}

// The cluster's paths are POSIX whatever this machine runs, so QFileInfo, which judges by local
// rules, is not used for them.
bool isAbsoluteRemote(const QString &path)
{
    return path.startsWith(u'/');
}

// rsync takes the text before the first colon as the host, which is one reason a destination may
// not hold a colon.
QString remoteTarget(const ClusterProfile &profile, const QString &path)
{
    return profile.destination + u':' + path;
}

// rsync splits its -e text at blanks and honours quotes, doubling a quote
// inside quotes; nothing else is special to it.
QString rsyncWord(const QString &word)
{
    // An empty word has to be quoted too, or it would vanish when rsync splits the text.
    if (!word.isEmpty() && !hasBlank(word) && !word.contains(u'\'') && !word.contains(u'"'))
        return word;
    // "it's" becomes 'it''s'. This is rsync's own rule, not the shell's, so shellWord cannot stand
    // in for it.
    return u'\'' + QString(word).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Gives the one string that follows -e. The destination is left out because rsync adds the host
// itself from the "host:path" argument.
QString rsyncShell(const ClusterProfile &profile, const SshSetup &setup)
{
    QStringList words{QStringLiteral("ssh")};
    for (const QString &option : sshOptions(profile, setup))
        words.append(rsyncWord(option));
    return words.join(u' ');
}

// The common front of the rsync calls. Callers append their own options, then "--", then the
// paths, in that order.
QStringList rsyncBase(const ClusterProfile &profile, const SshSetup &setup)
{
    // -s hands names over as they are, so the remote shell never splits or
    // expands them.
    return {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-e"), rsyncShell(profile, setup)};
}

// For rsync a slash after a source folder means its contents, not the folder itself; without it a
// push would land one level too deep.
QString withSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

// Returns the first fault found, or an empty string for a usable profile. The command builders do
// not repeat these checks, so a profile has to pass here before it reaches them.
QString profileRefusal(const ClusterProfile &profile)
{
    // The first character cannot be "-", so ssh cannot take the destination for an option.
    // "alice@login1" passes; "-v" and "login1:22" do not.
    static const QRegularExpression destination(
        QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.%+-]*(@[A-Za-z0-9_.%-]+)?$"));
    const QString who = profile.name.isEmpty() ? QStringLiteral("the profile")
                                               : QStringLiteral("profile \"%1\"").arg(profile.name);
    if (profile.destination.isEmpty())
        return QStringLiteral("%1 names no ssh destination").arg(who);
    if (!destination.match(profile.destination).hasMatch())
        return QStringLiteral("%1: \"%2\" is not an ssh destination (host or user@host; a \":\" is refused, "
                              "since ssh and rsync read it differently: give the port as the port)")
            .arg(who, shownText(profile.destination));
    // 0 passes and stands for no port given; sshOptions then leaves -p out and ssh decides.
    if (profile.port < 0 || profile.port > 65535)
        return QStringLiteral("%1: port %2 is out of range").arg(who).arg(profile.port);
    // Blanks and percent signs pass, so later steps have to quote the one and double the other
    // where a shell or Slurm would read them.
    if (!isAbsoluteRemote(profile.remoteBase) || hasControl(profile.remoteBase) ||
        profile.remoteBase.contains(u'\\'))
        return QStringLiteral("%1: the remote base folder must be an absolute path without a backslash or a "
                              "line break")
            .arg(who);
    // Blanks are fine in these three, and an empty one passes as well.
    for (const QString *text : {&profile.sshConfig, &profile.animator, &profile.name})
        if (hasControl(*text))
            return QStringLiteral("%1 holds a line break or a control character").arg(who);
    // Empty means not set, and sbatchArgs leaves the option out. A set value must be one word that
    // cannot be read as an option.
    for (const QString *word : {&profile.partition, &profile.account, &profile.timeLimit})
        if (hasControl(*word) || hasBlank(*word) || word->startsWith(u'-'))
            return QStringLiteral("%1: \"%2\" is not a Slurm partition, account or time limit")
                .arg(who, *word);
    for (const QString &line : profile.extraSbatch)
        if (hasControl(line))
            return QStringLiteral("%1: an #SBATCH line holds a line break").arg(who);
    // The local side is judged by this machine's path rules, the remote side by its leading slash,
    // so a Windows path can map to a cluster path.
    for (const PathMapEntry &entry : profile.pathMap)
        if (entry.local.isEmpty() || !isAbsoluteRemote(entry.remote) || hasControl(entry.local) ||
            hasControl(entry.remote) || QFileInfo(entry.local).isRelative())
            return QStringLiteral("%1: the path map entry \"%2=%3\" needs two absolute paths")
                .arg(who, entry.local, entry.remote);
    if (profile.pollSeconds < minimumPollSeconds)
        return QStringLiteral("%1: the cluster is asked at most every %2 seconds, not every %3")
            .arg(who)
            .arg(minimumPollSeconds)
            .arg(profile.pollSeconds);
    return {};
}

QJsonObject profileToJson(const ClusterProfile &profile)
{
    QJsonArray map;
    for (const PathMapEntry &entry : profile.pathMap)
        map.append(
            QJsonObject{{QStringLiteral("local"), entry.local}, {QStringLiteral("remote"), entry.remote}});
    QJsonObject object{{QStringLiteral("name"), profile.name},
                       {QStringLiteral("destination"), profile.destination},
                       {QStringLiteral("sshConfig"), profile.sshConfig},
                       {QStringLiteral("remoteBase"), profile.remoteBase},
                       {QStringLiteral("animator"), profile.animator},
                       {QStringLiteral("partition"), profile.partition},
                       {QStringLiteral("account"), profile.account},
                       {QStringLiteral("timeLimit"), profile.timeLimit},
                       {QStringLiteral("extraSbatch"), QJsonArray::fromStringList(profile.extraSbatch)},
                       {QStringLiteral("pathMap"), map},
                       {QStringLiteral("pollSeconds"), profile.pollSeconds}};
    // An unset port is left out of the object; profileFromJson reads the missing key as 0, so the
    // value survives the round trip.
    if (profile.port > 0)
        object.insert(QStringLiteral("port"), profile.port);
    return object;
}

// Takes whatever is there: a missing key or a value of the wrong type becomes an empty text, an
// empty list or the default number. Ranges and forms are left to profileRefusal.
ClusterProfile profileFromJson(const QJsonObject &object)
{
    ClusterProfile profile;
    const auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
    profile.name = text("name");
    profile.destination = text("destination");
    profile.port = object.value(QStringLiteral("port")).toInt(0);
    profile.sshConfig = text("sshConfig");
    profile.remoteBase = text("remoteBase");
    profile.animator = text("animator");
    profile.partition = text("partition");
    profile.account = text("account");
    profile.timeLimit = text("timeLimit");
    for (const QJsonValue &line : object.value(QStringLiteral("extraSbatch")).toArray())
        profile.extraSbatch.append(line.toString());
    for (const QJsonValue &entry : object.value(QStringLiteral("pathMap")).toArray())
        profile.pathMap.append({entry.toObject().value(QStringLiteral("local")).toString(),
                                entry.toObject().value(QStringLiteral("remote")).toString()});
    // Only a missing or non-integer value becomes 30; a number that is too small comes through and
    // is refused later.
    profile.pollSeconds = object.value(QStringLiteral("pollSeconds")).toInt(30);
    return profile;
}

QString clusterProfilesPath(const QString &settingsDir)
{
    return QDir(settingsDir).filePath(QStringLiteral("clusters.json"));
}

// A missing file is not an error: both the list and the error stay empty. The profiles returned
// are not checked, so one faulty entry does not hide the others.
ProfilesRead readClusterProfiles(const QString &path)
{
    ProfilesRead read;
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one. The second test sends that case on
    // to the error below instead of passing it off as having no profiles.
    if (!info.exists() && !info.isSymLink())
        return read;
    QFile file(path);
    // The type is tested before opening, since opening a pipe could block. A link to a regular
    // file is accepted, because isFile() follows it.
    if (!info.isFile() || info.size() > profilesCap || !file.open(QIODevice::ReadOnly)) {
        read.error = QStringLiteral("%1: cannot be read as a cluster profiles file").arg(path);
        return read;
    }
    QJsonParseError parseError;
    // The read is capped again because the file may have grown since its size was taken.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(profilesCap), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        read.error =
            QStringLiteral("%1: not a cluster profiles file (%2)").arg(path, parseError.errorString());
        return read;
    }
    for (const QJsonValue &value : document.object().value(QStringLiteral("profiles")).toArray())
        if (value.isObject())
            read.profiles.append(profileFromJson(value.toObject()));
    return read;
}

// The list replaces the whole file, so a caller changing one profile has to pass the others along
// too.
std::optional<QString> writeClusterProfiles(const QString &path, const QList<ClusterProfile> &profiles)
{
    QJsonArray array;
    for (const ClusterProfile &profile : profiles)
        array.append(profileToJson(profile));
    QDir().mkpath(QFileInfo(path).absolutePath());
    return saveWholeFile(path, QJsonDocument(QJsonObject{{QStringLiteral("profiles"), array}}).toJson());
}

// Has three outcomes: isInline false for text of another kind, isInline with an error, or isInline
// with a profile. "ssh:alice@hpc:/scratch/q" gives destination "alice@hpc" and base "/scratch/q".
// The name stays empty, and the profile still has to pass profileRefusal.
InlineProfile parseInlineProfile(const QString &text)
{
    InlineProfile parsed;
    if (!text.startsWith(QLatin1String("ssh:")))
        return parsed;
    parsed.isInline = true;
    const QString rest = text.mid(4);
    const qsizetype colon = rest.indexOf(u':');
    // Covers no colon (-1), an empty destination (0) and an empty base. The split is at the first
    // colon, so later ones belong to the path.
    if (colon <= 0 || colon + 1 >= rest.size()) {
        parsed.error = QStringLiteral("\"%1\": give ssh:DEST:REMOTE_BASE").arg(text);
        return parsed;
    }
    parsed.profile.destination = rest.left(colon);
    parsed.profile.remoteBase = rest.mid(colon + 1);
    return parsed;
}

// Splits at the first "=", so the remote path may hold one but the local path may not. Whether
// both are absolute is checked in profileRefusal.
std::optional<PathMapEntry> parsePathMap(const QString &text)
{
    const qsizetype equals = text.indexOf(u'=');
    if (equals <= 0 || equals + 1 >= text.size())
        return std::nullopt;
    return PathMapEntry{text.left(equals), text.mid(equals + 1)};
}

// The entry with the longest matching local folder wins, whatever the order of the map; of two
// equal ones the first is kept. With /data to /s and /data/big to /b, "/data/big/x" becomes
// "/b/x". Without a covering entry there is no remote path, and nullopt says so.
std::optional<QString> mapToRemote(const QList<PathMapEntry> &map, const QString &localPath)
{
    const QString path = cleanAbsolute(localPath);
    const PathMapEntry *best = nullptr;
    qsizetype bestLength = -1;
    for (const PathMapEntry &entry : map) {
        const QString local = cleanAbsolute(entry.local);
        // The added slash keeps "/data" from covering "/database". The root needs its own test,
        // because adding a slash to it would give "//".
        const bool covers = path == local || local == QLatin1String("/") || path.startsWith(local + u'/');
        if (covers && local.size() > bestLength) {
            best = &entry;
            bestLength = local.size();
        }
    }
    if (!best)
        return std::nullopt;
    const QString local = cleanAbsolute(best->local);
    // Skips the folder and the slash after it; for "/data/big/x" under "/data/big" that is
    // mid(10), "x". Where the path is the folder itself, the tail comes out empty.
    const QString tail = local == QLatin1String("/") ? path.mid(1) : path.mid(local.size() + 1);
    const QString remote = cleanAbsolute(best->remote);
    if (tail.isEmpty())
        return remote;
    return remote == QLatin1String("/") ? QString(u'/' + tail) : QString(remote + u'/' + tail);
}

// Rebuilds the full local path beneath the mirror root, so files of the same name from different
// folders stay apart: "/home/a/x" under "/m" gives "/m/home/a/x", and "C:/d" gives "/m/C/d".
QString mirrorPathOf(const QString &mirrorRoot, const QString &localPath)
{
    QString tail = cleanAbsolute(localPath);
    while (tail.startsWith(u'/'))
        tail.remove(0, 1);
    // A drive letter becomes a folder of its own name.
    if (tail.size() >= 2 && tail.at(1) == u':')
        tail.remove(1, 1);
    return tail.isEmpty() ? cleanAbsolute(mirrorRoot) : QString(cleanAbsolute(mirrorRoot) + u'/' + tail);
}

// An empty result means no shared connection: sshOptions then names no control socket and each ssh
// call connects on its own.
QString sshControlDir()
{
#ifdef Q_OS_WIN
    return {};
#else
    // Socket paths are capped near 104 bytes, so the folder stays short
    // whatever the temporary folder is.
    const QString dir = QStringLiteral("/tmp/qssh-%1").arg(getuid());
    // The result is not looked at, since mkdir also fails when the folder is there from an earlier
    // run; the checks below decide.
    QDir().mkdir(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Anyone on the machine can create names in /tmp, so the folder counts only if it is a real
    // folder owned by this user.
    const QFileInfo info(dir);
    if (info.isSymLink() || !info.isDir() || info.ownerId() != getuid())
        return {};
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // A folder found with wider permissions is narrowed to its owner; where that fails it is not
    // used.
    if ((info.permissions() & others) &&
        !QFile::setPermissions(dir, owner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser))
        return {};
    return dir;
#endif
}

// Holds options only, without a destination or "--", so that callers can add more and rsyncShell
// can reuse the list. A dead link is noticed after about aliveSeconds times aliveCount: 15 and 4
// would give a minute.
QStringList sshOptions(const ClusterProfile &profile, const SshSetup &setup)
{
    QStringList args;
    if (!profile.sshConfig.isEmpty())
        args << QStringLiteral("-F") << profile.sshConfig;
    if (profile.port > 0)
        args << QStringLiteral("-p") << QString::number(profile.port);
    // An unknown or changed host key is asked about (or refused in batch
    // mode), whatever the user's config would let through.
    args << QStringLiteral("-o") << QStringLiteral("StrictHostKeyChecking=ask");
    // A host that takes the connection and never answers, or a link gone
    // dead, ends the step instead of holding it.
    args << QStringLiteral("-o") << QStringLiteral("ConnectTimeout=%1").arg(setup.connectSeconds)
         << QStringLiteral("-o") << QStringLiteral("ServerAliveInterval=%1").arg(setup.aliveSeconds)
         << QStringLiteral("-o") << QStringLiteral("ServerAliveCountMax=%1").arg(setup.aliveCount);
    // With nobody there to answer, ssh fails at a password or host key question instead of waiting
    // for input.
    if (setup.batchMode)
        args << QStringLiteral("-o") << QStringLiteral("BatchMode=yes");
    // %C is a hash of the connection's parameters, which keeps the socket name of fixed length and
    // apart for each host, port and user. ControlMaster=no lets these calls use a running master
    // without becoming one.
    if (!setup.controlDir.isEmpty())
        args << QStringLiteral("-o")
             << QStringLiteral("ControlPath=") + setup.controlDir + QStringLiteral("/%C")
             << QStringLiteral("-o") << QStringLiteral("ControlMaster=no");
    return args;
}

// Opens the connection the other calls share. -N runs no remote command and -f sends ssh to the
// background once it has logged in. setup.controlDir should be set, or the others have no socket
// to find.
QStringList sshMasterArgs(const ClusterProfile &profile, const SshSetup &setup)
{
    // The prepends below run backwards: the list ends up starting with -o ControlMaster=yes -o
    // ControlPersist=N, ahead of the shared options.
    QStringList args = sshOptions(profile, setup);
    // The later "-o ControlMaster=no" loses: ssh keeps the first value given.
    args.prepend(QStringLiteral("ControlPersist=%1").arg(setup.persistSeconds));
    args.prepend(QStringLiteral("-o"));
    args.prepend(QStringLiteral("ControlMaster=yes"));
    args.prepend(QStringLiteral("-o"));
    args << QStringLiteral("-f") << QStringLiteral("-N") << QStringLiteral("--") << profile.destination;
    return args;
}

// Asks the master through its socket whether it is running. Profile and setup must be those the
// master was started with, since the socket's path follows from them.
QStringList sshCheckArgs(const ClusterProfile &profile, const SshSetup &setup)
{
    return sshOptions(profile, setup)
           << QStringLiteral("-O") << QStringLiteral("check") << QStringLiteral("--") << profile.destination;
}

// Tells the master to close, found through the same socket path as in sshCheckArgs.
QStringList sshExitArgs(const ClusterProfile &profile, const SshSetup &setup)
{
    return sshOptions(profile, setup)
           << QStringLiteral("-O") << QStringLiteral("exit") << QStringLiteral("--") << profile.destination;
}

// ssh joins its command arguments with blanks and gives the result to the remote shell, so the
// words are quoted into one string first. Pass them unquoted, or the quotes become part of the
// words.
QStringList sshCommandArgs(const ClusterProfile &profile, const SshSetup &setup, const QStringList &remote)
{
    return sshOptions(profile, setup) << QStringLiteral("--") << profile.destination << shellCommand(remote);
}

QString shellWord(const QString &word)
{
    // An empty word does not match and becomes '', so it still counts as an argument. "~", "$" and
    // "*" are not in the set either, and are quoted so that the shell leaves them alone.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./=:,%+@-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    // Closes the quotes, adds an escaped quote and opens them again: "it's" becomes 'it'\''s'.
    return u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

QString shellCommand(const QStringList &words)
{
    QStringList quoted;
    for (const QString &word : words)
        quoted.append(shellWord(word));
    return quoted.join(u' ');
}

// The leading slash of the exclude ties it to the top of the folder, so a "results" folder deeper
// down is still sent. Nothing is deleted on the cluster, since no delete option is given.
QStringList rsyncPushArgs(const ClusterProfile &profile, const SshSetup &setup, const QString &localFolder,
                          const QString &remoteFolder)
{
    return rsyncBase(profile, setup) << QStringLiteral("--exclude=/results/") << QStringLiteral("--")
                                     << withSlash(cleanAbsolute(localFolder))
                                     << remoteTarget(profile, withSlash(remoteFolder));
}

// Each name is a source of its own without a trailing slash, so "results" arrives as
// localFolder/results. At least one name is needed: given a single path, rsync lists it instead of
// copying.
QStringList rsyncPullArgs(const ClusterProfile &profile, const SshSetup &setup, const QString &remoteFolder,
                          const QStringList &names, const QString &localFolder)
{
    // --no-links has to come after the -a of the base, which turns links on; the later option
    // wins.
    QStringList args = rsyncBase(profile, setup);
    // A link from the cluster could point anywhere here; what a job is
    // still writing (NAME.PID.tmp) may vanish under rsync's eyes.
    args << QStringLiteral("--no-links") << QStringLiteral("--exclude=*.tmp") << QStringLiteral("--");
    for (const QString &name : names)
        args << remoteTarget(profile, withSlash(remoteFolder) + name);
    return args << withSlash(cleanAbsolute(localFolder));
}

// The list file holds names relative to remoteRoot, each ended by a null byte so that a name may
// hold a line break. They keep their folders beneath localRoot, and a name the cluster no longer
// has is skipped instead of failing the transfer.
QStringList rsyncFilesArgs(const ClusterProfile &profile, const SshSetup &setup, const QString &remoteRoot,
                           const QString &filesFrom, const QString &localRoot)
{
    return rsyncBase(profile, setup) << QStringLiteral("--no-links") << QStringLiteral("--from0")
                                     << QStringLiteral("--files-from=") + filesFrom
                                     << QStringLiteral("--ignore-missing-args") << QStringLiteral("--")
                                     << remoteTarget(profile, withSlash(remoteRoot))
                                     << withSlash(cleanAbsolute(localRoot));
}

// A cap of at least 2 leaves one byte for the head and one for the tail.
CappedOutput::CappedOutput(qint64 cap)
    : m_cap(std::max<qint64>(cap, 2))
{}

// Keeps the first and the last bytes of a stream of any length. The head fills once; the tail is a
// ring whose oldest byte is at m_tailStart. With a cap of 10, "abcdefghijklm" leaves head "abcde"
// and tail "ijklm"; a further "no" overwrites the ring to "noklm" with the start at 2, which reads
// as "klmno".
void CappedOutput::append(const QByteArray &bytes)
{
    const qint64 half = m_cap / 2;
    QByteArrayView rest(bytes);
    m_seen += rest.size();
    if (m_head.size() < m_cap - half) {
        const qsizetype take = std::min<qsizetype>(rest.size(), m_cap - half - m_head.size());
        m_head.append(rest.first(take));
        rest = rest.sliced(take);
    }
    // The new bytes alone fill the tail, so what it held is dropped and the ring starts afresh at
    // 0.
    if (rest.size() >= half) {
        m_tail = rest.last(half).toByteArray();
        m_tailStart = 0;
        return;
    }
    // Until the tail is full its start is still 0, so plain appending keeps the bytes in order.
    if (m_tail.size() < half) {
        const qsizetype take = std::min<qsizetype>(rest.size(), half - m_tail.size());
        m_tail.append(rest.first(take));
        rest = rest.sliced(take);
    }
    // Fewer than a full tail remain, so this takes at most two passes: one up to the end of the
    // ring, one from its beginning.
    while (!rest.isEmpty()) {
        const qsizetype take = std::min<qsizetype>(rest.size(), m_tail.size() - m_tailStart);
        std::copy_n(rest.data(), take, m_tail.data() + m_tailStart);
        m_tailStart = (m_tailStart + take) % m_tail.size();
        rest = rest.sliced(take);
    }
}

QByteArray CappedOutput::kept() const
{
    // Unrolls the ring, oldest byte first.
    const QByteArray tail = m_tail.mid(m_tailStart) + m_tail.left(m_tailStart);
    if (!cut())
        return m_head + tail;
    return m_head + "\n[... " + QByteArray::number(m_seen - m_head.size() - tail.size()) +
           " bytes left out ...]\n" + tail;
}

// Shows the last `lines` lines, where a failing command tends to name its reason. A text of 1000
// characters becomes the first 300, a note of 400 left out, and the last 300.
QString remoteSaid(const QByteArray &text, int lines)
{
    constexpr qsizetype shownEnds = 300;
    QString said = QString::fromLocal8Bit(text).trimmed().section(u'\n', -lines);
    // The extra 40 make sure the note is shorter than the text it replaces.
    if (said.size() > 2 * shownEnds + 40)
        said = said.left(shownEnds) +
               QStringLiteral(" [... %1 characters ...] ").arg(said.size() - 2 * shownEnds) +
               said.right(shownEnds);
    return shownText(said);
}

// Reads lines such as "MaxArraySize = 1001". A key that is absent, or whose value is not a number,
// leaves the default of SlurmLimits in place.
SlurmLimits parseSlurmConfig(const QByteArray &text)
{
    SlurmLimits limits;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        bool ok = false;
        const int value = line.mid(equals + 1).trimmed().toInt(&ok);
        if (!ok)
            continue;
        // The floors fit how splitArrays reads the limits: an array window of at least 1, and 0
        // submitted jobs for no limit.
        if (key == "MaxArraySize")
            limits.maxArraySize = std::max(1, value);
        else if (key == "MaxSubmitJobs")
            limits.maxSubmitJobs = std::max(0, value);
    }
    return limits;
}

QString ArrayChunk::ranges() const
{
    return arrayRanges(tasks);
}

// Expects the jobs in ascending order, since a task number is the job minus the chunk's first job
// and must not be negative. With maxArraySize 1000, jobs 5, 6, 1004 and 1005 give offset 5 with
// tasks 0, 1 and 999, then offset 1005 with task 0.
QList<ArrayChunk> splitArrays(const QList<int> &jobs, const SlurmLimits &limits)
{
    QList<ArrayChunk> chunks;
    const int window = std::max(1, limits.maxArraySize);
    const qsizetype perCall =
        limits.maxSubmitJobs > 0 ? limits.maxSubmitJobs : std::numeric_limits<qsizetype>::max();
    for (qsizetype i = 0; i < jobs.size();) {
        ArrayChunk chunk;
        chunk.offset = jobs.at(i);
        // Slurm's highest task number is one below MaxArraySize, hence "<". The first job passes
        // with difference 0, so a chunk is not empty and the outer loop moves on.
        while (i < jobs.size() && jobs.at(i) - chunk.offset < window && chunk.tasks.size() < perCall)
            chunk.tasks.append(jobs.at(i++) - chunk.offset);
        chunks.append(chunk);
    }
    return chunks;
}

QString clusterBatchScriptName()
{
    return QStringLiteral("cluster.sbatch");
}

// sbatch stops reading #SBATCH lines at the first command, so the profile's extra lines have to
// come before the assignment.
QByteArray clusterBatchScript(const ClusterProfile &profile, const QString &remoteFolder)
{
    QString script = QStringLiteral("#!/bin/sh\n#SBATCH --job-name=quenlor\n");
    for (const QString &line : profile.extraSbatch) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // "--mem=4G" becomes "#SBATCH --mem=4G"; a line already starting with "#" is taken as it
        // is.
        script += trimmed.startsWith(u'#') ? trimmed : QString(QStringLiteral("#SBATCH ") + trimmed);
        script += u'\n';
    }
    // The folder is written into the script because Slurm runs a copy of it from elsewhere, so its
    // own path would not lead there. exec makes the exit status of run_one.sh that of the task.
    script += QStringLiteral("# Array task plus the offset given after this script is the job's index.\n"
                             "QUENLOR_JOBS_DIR=") +
              shellWord(remoteFolder) +
              QStringLiteral("\nexport QUENLOR_JOBS_DIR\n"
                             "exec \"$QUENLOR_JOBS_DIR/run_one.sh\" \"$SLURM_ARRAY_TASK_ID\" \"${1:-0}\"\n");
    return script.toUtf8();
}

QStringList scontrolConfigArgs()
{
    return {QStringLiteral("scontrol"), QStringLiteral("show"), QStringLiteral("config")};
}

// What follows the script's path goes to the script, so the options come first and the chunk's
// offset last, where the script reads it as $1.
QStringList sbatchArgs(const ClusterProfile &profile, const QString &remoteFolder, const ArrayChunk &chunk)
{
    // Slurm expands percent signs in --output, so those of the folder are doubled while %A (array
    // job) and %a (task) stay. --parsable gives the bare form that parseSbatchJobId reads.
    QStringList args{QStringLiteral("sbatch"), QStringLiteral("--parsable"),
                     QStringLiteral("--array=") + chunk.ranges(),
                     QStringLiteral("--output=") + QString(remoteFolder).replace(u'%', QStringLiteral("%%")) +
                         QStringLiteral("/logs/slurm-%A_%a.out"),
                     // Names relative to no run directory land in the study's folder.
                     QStringLiteral("--chdir=") + remoteFolder};
    // Options given here override #SBATCH lines in the script, so these fields win over the
    // profile's extra lines.
    if (!profile.partition.isEmpty())
        args << QStringLiteral("--partition=") + profile.partition;
    if (!profile.account.isEmpty())
        args << QStringLiteral("--account=") + profile.account;
    if (!profile.timeLimit.isEmpty())
        args << QStringLiteral("--time=") + profile.timeLimit;
    return args << remoteFolder + u'/' + clusterBatchScriptName() << QString::number(chunk.offset);
}

// Takes the first line that is an id, passing over other messages: "4711" and "4711;east" both
// give "4711". nullopt means the output named no job.
std::optional<QString> parseSbatchJobId(const QByteArray &output)
{
    static const QRegularExpression id(QStringLiteral("^([0-9]+)(;.*)?$"));
    for (const QByteArray &line : output.split('\n')) {
        const auto match = id.match(QString::fromUtf8(line.trimmed()));
        if (match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

namespace {

// "123_4", "123_[5-9]", "123.batch", "123+0": the array job is "123". A
// line whose id is not a number is not a job of ours (the id is handed to
// scancel later).
QString arrayJobOf(QByteArrayView id)
{
    qsizetype cut = 0;
    while (cut < id.size() && id.at(cut) != '_' && id.at(cut) != '.' && id.at(cut) != '+')
        ++cut;
    const QByteArrayView number = id.first(cut).trimmed();
    // all_of is true for an empty range, so emptiness needs its own test.
    if (number.isEmpty() ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    return QString::fromLatin1(number);
}

// Lines of `output`, each id kept once in the order first seen.
template <typename IdOfLine> QStringList distinctIds(const QByteArray &output, IdOfLine idOfLine)
{
    QStringList ids;
    QSet<QString> seen;
    qsizetype start = 0;
    while (start < output.size()) {
        // The last line may lack its line break; it then runs to the end of the output.
        qsizetype end = output.indexOf('\n', start);
        if (end < 0)
            end = output.size();
        const QString id = idOfLine(QByteArrayView(output).sliced(start, end - start).trimmed());
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
        start = end + 1;
    }
    return ids;
}

} // namespace

// %F prints the array's job id for each of its tasks. The ids passed in are not used, so the
// caller has to match its own against what parseSqueue returns.
QStringList squeueArgs(const QStringList &)
{
    // --jobs fails once every job named has left the queue, so the user's
    // own jobs are listed and ours picked out.
    return {QStringLiteral("squeue"), QStringLiteral("--me"), QStringLiteral("--noheader"),
            QStringLiteral("--format=%F")};
}

QStringList parseSqueue(const QByteArray &output)
{
    return distinctIds(output, [](QByteArrayView line) { return arrayJobOf(line); });
}

QStringList sacctArgs(const QStringList &jobIds)
{
    return {QStringLiteral("sacct"), QStringLiteral("--noheader"), QStringLiteral("--parsable2"),
            QStringLiteral("--format=JobID,State"), QStringLiteral("--jobs=") + jobIds.join(u',')};
}

// An array is active while at least one of its lines is: "123_4|RUNNING" yields "123" even beside
// "123_5|COMPLETED".
QStringList parseSacctActive(const QByteArray &output)
{
    // A state not in this set counts as ended, so a further waiting or running state has to be
    // added here.
    static const QSet<QByteArray> active{"PENDING",   "RUNNING",     "REQUEUED",  "RESIZING",
                                         "SUSPENDED", "CONFIGURING", "COMPLETING"};
    return distinctIds(output, [](QByteArrayView line) {
        const qsizetype bar = line.indexOf('|');
        if (bar < 0)
            return QString();
        QByteArrayView state = line.sliced(bar + 1);
        // "CANCELLED by 1000", and a third field some versions add.
        for (const char end : {' ', '|'})
            if (const qsizetype cut = state.indexOf(end); cut >= 0)
                state = state.first(cut);
        return active.contains(state.toByteArray()) ? arrayJobOf(line.first(bar)) : QString();
    });
}

// A bare array job id cancels all of its tasks, so they need not be listed.
QStringList scancelArgs(const QStringList &jobIds)
{
    return QStringList{QStringLiteral("scancel")} << jobIds;
}
