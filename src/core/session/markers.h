#pragma once

#include <QString>
#include <QStringView>

#include <functional>

// Value markers: "~k~" stands for the k-th value of a command, k written in
// ASCII digits without a leading zero, as valueMarker writes it. Every reader
// of a marker asks markerRank or markerAt, so one rule decides them all.

QString valueMarker(int rank);

// The rank the text between two "~" names, or 0: only 1 <= rank <= count counts.
int markerRank(QStringView digits, int count);
// The same rule for a text known only by its length, first character, whether
// it is all digits and, when at most maxMarkerDigits long, its value.
int markerRank(qint64 length, QChar first, bool allDigits, qint64 value, int count);
inline constexpr int maxMarkerDigits = 10;

struct MarkerMatch
{
    int rank = 0;      // 0: no marker starts here
    qsizetype end = 0; // just past the closing "~"
};
// The marker whose opening "~" is text[at].
MarkerMatch markerAt(QStringView text, qsizetype at, int count);
// Whether the text holds "~k~" with 1 <= k <= count.
bool holdsMarker(QStringView text, int count);

// What replacing every "~1~" by replacement(1), then every "~2~" of the result
// by replacement(2), and so on up to count, gives: text put in for one marker
// can hold or help form a later one. Done in time linear in the text and what
// is put in, not count times the text. Replacements that keep naming markers
// again would grow the text without end, so it grows to at most four times
// the text and the replacements used, plus 64 Ki characters: the first rank
// whose replacements would pass that is left in place, and so are all later
// ranks. `capped`, when given, is set once that happens.
QString replaceMarkersInTurn(const QString &text, int count,
                             const std::function<QString(int rank)> &replacement, bool *capped = nullptr);
