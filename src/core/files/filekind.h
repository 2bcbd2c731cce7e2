#pragma once

#include <QString>

// Which kind of file a name stands for, by its end and ignoring case.
enum class FileKind { Session, CompressedState, PlainState, Unknown };
FileKind fileKindOf(const QString &path);
inline bool isStateFile(FileKind kind)
{
    return kind == FileKind::CompressedState || kind == FileKind::PlainState;
}
