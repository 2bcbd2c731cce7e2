/*
 * Gathers user name, computer name and profile folder, taking environment variables first and
 * asking the system only where they give nothing. The environment is passed in, so a caller can
 * supply its own.
 */
#include "platform/userenvironment.h"

#include <QDir>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace {

// An empty variable counts as unset, so the next name is tried; the order of the list is the
// precedence.
QString firstSet(const QProcessEnvironment &env, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QString value = env.value(QString::fromLatin1(name));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// The account's own name when the environment names none.
QString systemUserName()
{
#ifdef Q_OS_UNIX
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? size_t(hint) : size_t(16384));
    passwd entry{};
    passwd *found = nullptr;
    int error = 0;
    // ERANGE means the buffer is too small: it doubles and the call repeats until the size reaches
    // 16 MiB. The name found points into this buffer, so it is copied out before the return.
    while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (size_t(1) << 24))
        buffer.resize(buffer.size() * 2);
    if (error == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
#endif
    // Windows sets USERNAME; elsewhere the home folder is named after the account.
    return QDir(QDir::homePath()).dirName();
}

} // namespace

UserEnvironment readUserEnvironment(const QProcessEnvironment &env)
{
    UserEnvironment user;
    user.userName = firstSet(env, {"USERNAME", "USER", "LOGNAME"});
    if (user.userName.isEmpty())
        user.userName = systemUserName();
    user.computerName = firstSet(env, {"COMPUTERNAME"});
    if (user.computerName.isEmpty())
        user.computerName = QSysInfo::machineHostName();
    user.profileDir = firstSet(env, {"USERPROFILE"});
    if (user.profileDir.isEmpty())
        user.profileDir = QDir::homePath();
    // Presence alone counts, even with an empty value.
    user.hosted = env.keys().contains(QStringLiteral("GNS_APPLICATION"));
    return user;
}
