// GUI state files: save, open, clear.
#include "quenlor.h"

void Quenlor::loadGUISettings(const QString &)
{
}

int Quenlor::guiClear()
{
    return 1;
}

int Quenlor::openGUISettings()
{
    return 1;
}

int Quenlor::saveGUISettings()
{
    return 1;
}
