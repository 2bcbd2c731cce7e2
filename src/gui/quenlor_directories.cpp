// The run directory list.
#include "quenlor.h"

int Quenlor::directoryCollect()
{
    return 1;
}

int Quenlor::directoryRemove()
{
    return 1;
}

void Quenlor::appendDirectoryRow(const QString &)
{
}

QStringList Quenlor::runDirectories() const
{
    return {};
}
