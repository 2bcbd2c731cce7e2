#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How values are laid along an axis: evenly, evenly in their logarithm, or
// as categories, one slot each in the order given.
enum class ScaleKind { Linear, Log, Categories };

struct AxisTick
{
    double value = 0; // Categories: the category's index
    QString label;
};

struct ChartAxis
{
    QString title;
    ScaleKind kind = ScaleKind::Linear;
    // Linear and Log: the values at the axis's ends, the outer ticks;
    // Categories: -0.5 and count - 0.5, so each category has a slot.
    double low = 0;
    double high = 1;
    QStringList categories;
    QHash<QString, int> categoryIndex;
    QList<AxisTick> ticks;

    // Where a value lies along the axis, 0 at low and 1 at high; for
    // Categories the value is the category's index.
    double position(double value) const;
};

// A number as the study writes it, or nothing for any other text.
std::optional<double> chartNumber(const QString &text);

// Ticks on round numbers (1, 2 or 5 times a power of ten) covering low..high,
// at most `most` + 2 of them; low and high are moved out to the outer ticks.
// A span of nothing is widened so the axis still has length.
QList<AxisTick> linearTicks(double &low, double &high, int most = 6);
// Ticks on powers of ten (and 2 and 5 between them over a short span), low
// and high moved out to whole decades. Both must be above zero.
QList<AxisTick> logTicks(double &low, double &high, int most = 6);

// A label for a value near ticks `step` apart: as many decimals as the step
// needs, exponents for very large or small values, never "-0".
QString tickLabel(double value, double step);

// The scale values call for. Text that is not all numbers is categories. A
// row sampled evenly in its logarithm (log:LO:HI) has positive values over
// two decades or more whose middle lies in the middle of their logarithms
// rather than of the values themselves; an explicit hint decides first.
enum class ScaleHint { Auto, Linear, Log };
ScaleKind scaleOf(const QStringList &values, ScaleHint hint = ScaleHint::Auto);

// An axis for numbers from low to high (Linear or Log).
ChartAxis numberAxis(const QString &title, double low, double high, ScaleKind kind);
// An axis with these categories in this order; with more than fit, only
// every so many is labelled.
ChartAxis categoryAxis(const QString &title, const QStringList &categories, int labelled = 24);
// The axis of a row's values: categories in the order a reader expects
// (orderedValues), or numbers over their range.
ChartAxis valueAxis(const QString &title, const QStringList &values, ScaleHint hint = ScaleHint::Auto);
// Where a row's value lies on its axis: the number, or the category's index;
// nothing when it has no place there.
std::optional<double> axisValue(const ChartAxis &axis, const QString &text);
