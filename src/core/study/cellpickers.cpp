/*
 * Turns a picker kind into the question a dialog asks, and the chosen path into the cell's text
 * and the folder for the next dialog. pickedValue changes backslashes to slashes first, because
 * the path helpers split at slashes only. oneLine and isOneLine deal with line breaks in cell
 * text.
 */
#include "study/cellpickers.h"

#include <QDir>
#include <QFileInfo>

namespace {

// "/data/run/" gives "run". The root "/" keeps its one slash in the loop and gives an empty name.
QString lastComponent(const QString &path)
{
    QString trimmed = path;
    // A folder given with a trailing slash still has its name.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString baseName(const QString &fileName)
{
    // Cuts at the first dot, not the last: "a.tar.gz" gives "a", and a name that starts with a dot
    // gives an empty text.
    const qsizetype dot = fileName.indexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

QString folderOf(const QString &path)
{
    // The root needs its own case, as cutting "/a" at its slash would leave nothing: "/a" gives
    // "/", "/a/b" gives "/a", and "a" gives an empty text.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString cellDirectoryOr(const QString &cellText, const QString &lastDirectory)
{
    // Relative texts are taken from the working directory, so an empty cell
    // opens there.
    const QFileInfo cell(QDir::current().absoluteFilePath(cellText));
    return cell.isDir() ? cell.absoluteFilePath() : lastDirectory;
}

} // namespace

std::optional<PickerQuestion> pickerQuestion(int kind, const QString &cellText, const QString &lastDirectory)
{
    const QString fileCaption = QStringLiteral("Select File Name..");
    const QString allFiles = QStringLiteral("All Files(*)");
    // The cast accepts any number; one that names no kind matches no case and ends at nullopt, as
    // Color does.
    switch (PickerKind(kind)) {
    case PickerKind::FileName:
    case PickerKind::FileFullName:
        return PickerQuestion{false, fileCaption, allFiles, lastDirectory};
    case PickerKind::FileFullPath:
        return PickerQuestion{false, fileCaption, allFiles, cellDirectoryOr(cellText, lastDirectory)};
    case PickerKind::DirectoryName:
        return PickerQuestion{true, QStringLiteral("Select Directory Name.."), QString(),
                              cellDirectoryOr(cellText, lastDirectory)};
    case PickerKind::DirectoryPath:
        return PickerQuestion{true, QStringLiteral("Select Directory Path.."), QString(),
                              cellDirectoryOr(cellText, lastDirectory)};
    case PickerKind::Color:
        break;
    }
    return std::nullopt;
}

PickedValue pickedValue(int kind, const QString &chosenPath)
{
    const QString path = QString(chosenPath).replace(u'\\', u'/');
    switch (PickerKind(kind)) {
    // The next picker opens in the folder: a file there would be preselected.
    case PickerKind::FileName:
        return {baseName(lastComponent(path)), folderOf(path)};
    case PickerKind::FileFullName:
        return {lastComponent(path), folderOf(path)};
    case PickerKind::FileFullPath:
        return {path, folderOf(path)};
    case PickerKind::DirectoryPath:
        return {path, path};
    case PickerKind::DirectoryName:
        return {lastComponent(path), path};
    case PickerKind::Color:
        break;
    }
    // A kind that picks no path gets its text back as given, backslashes included, and no folder.
    return {chosenPath, QString()};
}

bool isOneLine(const QString &text)
{
    return !text.contains(u'\n') && !text.contains(u'\r');
}

QString oneLine(const QString &text)
{
    if (isOneLine(text))
        return text;
    qsizetype first = 0;
    qsizetype last = text.size();
    auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    // Both loops stop where first and last meet, so a text of nothing but line breaks becomes
    // empty.
    while (first < last && isBreak(text.at(first)))
        ++first;
    while (last > first && isBreak(text.at(last - 1)))
        --last;
    QString line = text.mid(first, last - first);
    // The pair goes first, or it would become two blanks: "a\r\nb" gives "a b", while "a\n\nb"
    // keeps one blank for each break.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    return line;
}
