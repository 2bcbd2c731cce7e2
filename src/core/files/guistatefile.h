#pragma once

#include "files/xmlguard.h"
#include "study/studydefinition.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A response as a state file keeps it, its three parts apart.
struct GuiStateResponse
{
    QString name;
    QString source;
    QString rule;
};

// What a GUI state file keeps of the main window. Reading fills in the
// defaults of the format for whatever the file leaves out: options unchecked,
// empty texts, no loops, rows or directories.
struct GuiState
{
    bool pauseAfterLoop = false;
    bool resetBeforeLoop = false;
    bool readCurveView = false;
    bool convertMappedDrive = false;

    // Without a FILE element only the options can be restored.
    bool hasFile = false;
    QString fileType;  // "Content" or "Link" as we write it; read as it stands
    QString fileName;  // bare file name for "Content", absolute path for "Link"
    QStringList lines; // the session's lines as its file held them ("Content")

    int vars = 0;             // entries of the variable map; for other readers, we never rely on it
    QList<QStringList> loops; // cell texts per loop, rows from the top
    QList<bool> rowVisible;   // one per Looper Table row, from the top
    QStringList directories;  // run directories, top row first
    // After the elements older readers know, which they pass over.
    QList<GuiStateResponse> responses;

    // The sampled study that made the loops, in STUDY after DIRECTORY, which
    // older readers pass over. Taken as the file has it; the set-up checks it.
    StudyDefinition study;
};

enum class GuiStateForm { Plain, Compressed };

// The largest document text we read or write, in bytes, in both forms.
//
// The largest set-up we plan for: a 20,000-line session of 160-character
// lines kept as content, 1,000 variable rows over 200 loops of 120-character
// cells such as full file paths, and 5,000 run directories: 34 MB of text
// (bench/guistate.sh writes it). The cap leaves about twice that and is the
// limit of every other XML file we read. A file announcing more is refused
// before anything is inflated or allocated for it; the 4-byte prefix could
// otherwise ask for 4 GiB. Reading a document at the cap takes seconds, not
// minutes, and about four times its size in memory at most.
inline constexpr qint64 maxGuiStateText = maxXmlFileSize;

// The document text, UTF-8, laid out with an indentation of 4 as users have
// always exchanged these files.
QByteArray guiStateToXml(const GuiState &state);

// Parses document text. No state for text that is not a well-formed document
// of bearable size and depth, or that carries a DTD.
std::optional<GuiState> guiStateFromXml(const QByteArray &text, QString *error = nullptr);

// Reads a file in the given form; no state when the file cannot be read,
// inflated or parsed. Nothing of a damaged file is trusted: its length prefix,
// its inflated size and its nesting are all checked before they cost anything.
std::optional<GuiState> readGuiStateFile(const QString &path, GuiStateForm form, QString *error = nullptr);
// The same with the form taken from the name, as fileKindOf tells it.
std::optional<GuiState> readGuiStateFile(const QString &path, QString *error = nullptr);

// Writes the compressed form: the 4-byte big-endian length of the text and
// its zlib stream at level 9. The file is replaced only once it was written
// whole; on false the previous file, if any, is untouched.
bool writeGuiStateFile(const QString &path, const GuiState &state, QString *error = nullptr);
// The same in either form; the plain one is the document text as it stands.
bool writeGuiStateFile(const QString &path, GuiStateForm form, const GuiState &state,
                       QString *error = nullptr);
