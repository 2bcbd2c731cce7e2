// quenlor-job: runs one Animator start of Run Jobs and records its jobs'
// statuses itself, before Animator starts and when it ends, so that the record
// outlives the Quenlor process that started it (a crash, a kill -9, a closed
// window) and a later resume sees these jobs done or running, never run twice.
//
//   quenlor-job FOLDER STARTED INDEX[,INDEX...] -- PROGRAM ARGUMENT...
//
// FOLDER is the run folder; its logs/ and status/ are used only when they are
// folders of their own, never through a link. The output of PROGRAM goes to
// logs/FIRST.log, made anew. A job of several (a chunk) is done when Animator
// wrote chunks/INDEX.done. The exit status is PROGRAM's (128 + the signal that
// ended it); 125 when this helper could not run it or record it, saying why
// on its standard error.
//
// It does little and starts fast: a job of a fraction of a second pays for it.
// No library beyond the C one.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int ownFailure = 125;

volatile std::sig_atomic_t pendingSignal = 0;
volatile pid_t child = 0;

extern "C" void forward(int signal)
{
    pendingSignal = signal;
    if (child > 0)
        ::kill(child, signal);
}

const char *reason(int error)
{
    return error == ENOSPC ? "no space left on device" : std::strerror(error);
}

void complain(const std::string &what, int error)
{
    std::string text = "quenlor-job: " + what + ": " + reason(error) + "\n";
    const ssize_t ignored = ::write(2, text.data(), text.size());
    (void)ignored;
}

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32];
    if (!::gmtime_r(&now, &parts) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return {};
    return text;
}

// Field 22 of /proc/self/stat, as Quenlor reads it to tell this process from
// a later one given the same pid.
std::string ownStartMark()
{
#ifdef __linux__
    const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0)
        return {};
    const std::string stat(buffer, size_t(got));
    size_t at = stat.rfind(')');
    if (at == std::string::npos)
        return {};
    at += 2;
    for (int field = 3; field < 22; ++field) {
        at = stat.find(' ', at);
        if (at == std::string::npos)
            return {};
        ++at;
    }
    return stat.substr(at, stat.find(' ', at) - at);
#else
    return {};
#endif
}

bool writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            return false;
        }
        done += size_t(wrote);
    }
    return true;
}

// Replaces status/INDEX whole: a new file, every write and its close checked,
// then renamed over the old one, which stays when anything fails.
bool putStatus(int statusDir, int index, const std::string &text)
{
    const std::string name = std::to_string(index);
    const std::string temporary = name + "." + std::to_string(::getpid()) + ".tmp";
    ::unlinkat(statusDir, temporary.c_str(), 0);
    const int fd =
        ::openat(statusDir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        complain("cannot write status/" + name, errno);
        return false;
    }
    const bool wrote = writeAll(fd, text);
    const int writeError = errno;
    if (!wrote || ::close(fd) != 0) {
        complain("cannot write status/" + name, wrote ? errno : writeError);
        if (wrote == false)
            ::close(fd);
        ::unlinkat(statusDir, temporary.c_str(), 0);
        return false;
    }
#ifdef RENAME_EXCHANGE
    // As Quenlor does: an exchange spares the wait on the disk that a rename
    // over a file costs on ext4; the old status then goes.
    if (::renameat2(statusDir, temporary.c_str(), statusDir, name.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat old;
        if (::fstatat(statusDir, temporary.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode)) {
            ::renameat2(statusDir, temporary.c_str(), statusDir, name.c_str(), RENAME_EXCHANGE);
            ::unlinkat(statusDir, temporary.c_str(), 0);
            complain("cannot write status/" + name, EISDIR);
            return false;
        }
        ::unlinkat(statusDir, temporary.c_str(), 0);
        return true;
    }
#endif
    if (::renameat(statusDir, temporary.c_str(), statusDir, name.c_str()) != 0) {
        complain("cannot write status/" + name, errno);
        ::unlinkat(statusDir, temporary.c_str(), 0);
        return false;
    }
    return true;
}

int openFolder(int at, const char *name)
{
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        complain(std::string("cannot use ") + name + "/ (a link or no folder)", errno);
    return fd;
}

bool parseIndexes(const char *text, std::vector<int> &indexes)
{
    const std::string list(text);
    size_t from = 0;
    while (from <= list.size()) {
        size_t end = list.find(',', from);
        if (end == std::string::npos)
            end = list.size();
        const std::string part = list.substr(from, end - from);
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int index = std::atoi(part.c_str());
        if (index < 1)
            return false;
        indexes.push_back(index);
        from = end + 1;
    }
    return !indexes.empty();
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> indexes;
    if (argc < 6 || std::strcmp(argv[4], "--") != 0 || !parseIndexes(argv[3], indexes)) {
        std::fputs("usage: quenlor-job FOLDER STARTED INDEX[,INDEX...] -- PROGRAM ARGUMENT...\n", stderr);
        return ownFailure;
    }
    const std::string started = argv[2];
    const int folder = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        complain(std::string("cannot use ") + argv[1], errno);
        return ownFailure;
    }
    const int logs = openFolder(folder, "logs");
    const int status = openFolder(folder, "status");
    if (logs < 0 || status < 0)
        return ownFailure;
    // Made anew: whatever was under the log's name (a link, another name of
    // someone's file) is never written through.
    const std::string logName = std::to_string(indexes.front()) + ".log";
    if (::unlinkat(logs, logName.c_str(), 0) != 0 && errno != ENOENT) {
        complain("cannot replace logs/" + logName, errno);
        return ownFailure;
    }
    const int log = ::openat(logs, logName.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0644);
    if (log < 0) {
        complain("cannot write logs/" + logName, errno);
        return ownFailure;
    }

    struct sigaction action
    {
    };
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);

    // The pid is on record before Animator does any work: a resume after a
    // kill -9 of Quenlor waits for this process, whatever the chunk's size.
    std::string running = "running\nstarted " + started + "\npid " + std::to_string(::getpid()) + "\n";
    if (const std::string mark = ownStartMark(); !mark.empty())
        running += "pidstart " + mark + "\n";
    for (const int index : indexes)
        if (!putStatus(status, index, running))
            return ownFailure;

    // Spawned, not forked: the cheapest start there is, a job of a fraction
    // of a second pays for it. Animator takes the default signal actions.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&defaults, signal);
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, log, 1);
    ::posix_spawn_file_actions_adddup2(&actions, log, 2);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[5], &actions, &attributes, argv + 5, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    int code = 127;
    if (spawned != 0) {
        const std::string text =
            "Quenlor: cannot start " + std::string(argv[5]) + ": " + std::strerror(spawned) + "\n";
        writeAll(log, text);
    } else {
        child = pid;
        if (pendingSignal != 0)
            ::kill(pid, pendingSignal);
        int waited = 0;
        while (::waitpid(pid, &waited, 0) < 0)
            if (errno != EINTR) {
                complain("cannot wait for " + std::string(argv[5]), errno);
                return ownFailure;
            }
        code = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
    }
    // Error messages from here on go to the log as well.
    ::dup2(log, 2);

    const std::string ended = "started " + started + "\nended " + utcNow() + "\n";
    const bool chunk = indexes.size() > 1;
    const int chunks =
        chunk ? ::openat(folder, "chunks", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    bool recorded = true;
    for (const int index : indexes) {
        int jobCode = code;
        if (chunk) {
            // A job of a chunk that Animator did not mark was not reached,
            // even when Animator ended well.
            struct stat marker;
            const std::string name = std::to_string(index) + ".done";
            if (chunks >= 0 && ::fstatat(chunks, name.c_str(), &marker, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(marker.st_mode))
                jobCode = 0;
            else if (code == 0)
                jobCode = 1;
        }
        recorded = putStatus(status, index, std::to_string(jobCode) + "\n" + ended) && recorded;
    }
    return recorded ? code : ownFailure;
}
