// Runs, the executable box and Clear Animator.
#include "quenlor.h"

int Quenlor::runSessionFile()
{
    return 1;
}

int Quenlor::animClear()
{
    return 1;
}

int Quenlor::BrowseAnimator(const QString &)
{
    return 1;
}
