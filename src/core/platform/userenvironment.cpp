#include "platform/userenvironment.h"

#include <QDir>
#include <QSysInfo>

namespace {

QString firstSet(const QProcessEnvironment &env, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QString value = env.value(QString::fromLatin1(name));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

UserEnvironment readUserEnvironment(const QProcessEnvironment &env)
{
    UserEnvironment user;
    user.userName = firstSet(env, {"USERNAME", "USER", "LOGNAME"});
    user.computerName = firstSet(env, {"COMPUTERNAME"});
    if (user.computerName.isEmpty())
        user.computerName = QSysInfo::machineHostName();
    user.profileDir = firstSet(env, {"USERPROFILE"});
    if (user.profileDir.isEmpty())
        user.profileDir = QDir::homePath();
    user.hosted = env.keys().contains(QStringLiteral("GNS_APPLICATION"));
    return user;
}
