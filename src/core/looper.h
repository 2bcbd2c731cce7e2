#pragma once

#include "session.h"

#include <QList>
#include <QString>
#include <QStringList>

// One Looper Table row as built from a parse.
struct TableRow
{
    QString label;   // vertical header text
    QString value;   // cell text of "Loop 1"
    QString tooltip; // source line with "[Value k]" in place of its markers
    QString rowKey;  // line key of the row's variable; empty for message rows
};

// Rows of a parse. A parse without a single value yields the three
// no-command rows, so the session can still be run, saved and stored.
QList<TableRow> buildTableRows(const Session &session, const QStringList &commandWords);
QList<TableRow> noCommandRows(const QStringList &commandWords);

// Variable name part of a line key: its pieces after the line tag.
QString variableNamePart(const QString &lineKey);

// Curve rows can be shown or hidden as a group.
bool isCurveRowKey(const QString &rowKey);
