#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The values one row takes in a parameter study, from the text the user gave
// for it. Ranges are not expanded: the count is known from the text alone, so
// a study can be refused before anything is built.
class ValueSpec
{
public:
    enum class Kind { Empty, List, Sequence };

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    qint64 count() const;
    QString value(qint64 index) const;
    QStringList values() const;
    // How many of the values are exactly `text`, without making them all.
    qint64 countOf(const QString &text) const;
    // Characters of all the values together, at most (exact for lists).
    qint64 textSize() const;

private:
    qint64 scaledAt(qint64 index) const;

    friend std::optional<ValueSpec> parseValueSpec(const QString &text, QString *error);

    Kind m_kind = Kind::Empty;
    QStringList m_list;
    // A sequence in exact decimal: start + i * step, both scaled by 10^scale,
    // or, for counts that do not fall on the scale, start + i * span / parts.
    qint64 m_start = 0;
    qint64 m_step = 0;
    qint64 m_span = 0;
    qint64 m_parts = 0;
    qint64 m_count = 0;
    int m_scale = 0;
    int m_width = 0; // zero padding of the integer part
};

// "a, b, c" (double quotes around values holding commas or end blanks, ""
// for a quote inside them), "start:stop:step", "start:stop/n", or blank.
// On failure returns nothing and says why, without naming the row.
std::optional<ValueSpec> parseValueSpec(const QString &text, QString *error = nullptr);
