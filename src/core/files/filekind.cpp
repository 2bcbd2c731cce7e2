#include "files/filekind.h"

FileKind fileKindOf(const QString &path)
{
    // No dot is asked for: "statesesb" has always opened as a compressed state file.
    if (path.endsWith(QLatin1String("sesb"), Qt::CaseInsensitive))
        return FileKind::CompressedState;
    if (path.endsWith(QLatin1String("ses"), Qt::CaseInsensitive))
        return FileKind::Session;
    if (path.endsWith(QLatin1String("qxml"), Qt::CaseInsensitive))
        return FileKind::PlainState;
    return FileKind::Unknown;
}
