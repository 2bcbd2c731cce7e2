// The recent-files store and its File menu entries.
#include "quenlor.h"

void Quenlor::readRecentStore()
{
}

void Quenlor::addRecentFile(const QString &)
{
}

int Quenlor::triggerRecentFile()
{
    return 1;
}
