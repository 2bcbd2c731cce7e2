// The session viewer and Save Session File.
#include "quenlor.h"

void Quenlor::onSessionParsed()
{
}

void Quenlor::clearSessionViewer()
{
}

int Quenlor::triggerShowSesFile()
{
    return 1;
}

int Quenlor::saveSessionFile()
{
    return 1;
}
