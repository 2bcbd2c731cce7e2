#pragma once

#include <QString>

#include <optional>

// The value pickers of the Looper Table's cell menu; the number is the kind
// each menu entry carries in its data.
enum class PickerKind {
    FileName = 2,
    FileFullName = 3,
    FileFullPath = 4,
    DirectoryName = 5,
    DirectoryPath = 6,
    Color = 7,
};

// How a file or folder picker asks: a folder dialog has no filter.
struct PickerQuestion
{
    bool directory = false;
    QString caption;
    QString filter;
    QString startDir;
};

// The question for a file or folder picker, or nothing for any other kind.
// Pickers that yield a path open where the cell already points, when that is
// an existing folder; the name pickers always start from the last directory.
std::optional<PickerQuestion> pickerQuestion(int kind, const QString &cellText, const QString &lastDirectory);

// What a chosen path puts into the cell, and where the next dialog opens.
struct PickedValue
{
    QString text;
    QString lastDirectory;
};

// Backslashes count as separators whatever the platform, so a path typed or
// returned in Windows form gives the same names everywhere.
PickedValue pickedValue(int kind, const QString &chosenPath);

// A cell holds one line: a value with a line break would add command lines of
// its own. Line breaks at the ends (a copied line's own) go, those inside
// become blanks.
QString oneLine(const QString &text);
// Whether a picked path can go into a cell as it is.
bool isOneLine(const QString &text);
