/*
 * Builds axes from number ranges or from the texts of a row, and places values on them. valueAxis
 * joins the steps: scaleOf reads the texts and picks a scale, then categoryAxis or numberAxis
 * builds the axis, the latter through linearTicks or logTicks. Those two move the ends passed to
 * them, so a number axis may reach past its data. axisValue then turns a text into an axis value,
 * and position turns that into a fraction of the length.
 */
#include "results/chartaxis.h"

#include "results/responses.h"
#include "results/resultslayout.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds a positive step up, so 19.4, which is 1.94 times 10, becomes 20. Rounding up rather than
// to the nearest keeps the intervals within the number linearTicks asked for.
double niceStep(double raw)
{
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / magnitude;
    const double nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
    return nice * magnitude;
}

// A span of nothing still needs an axis with length around its value.
void widen(double &low, double &high)
{
    if (high < low)
        std::swap(low, high);
    if (high == low) {
        // A lone 5 becomes 4.5 to 5.5; a tenth of 0 would add nothing, so 0 becomes -1 to 1.
        const double pad = low == 0 ? 1 : std::fabs(low) * 0.1;
        low -= pad;
        high += pad;
    }
}

} // namespace

// The result is not clamped to 0..1. With four categories the ends are -0.5 and 3.5, so index 1
// lands at 1.5 / 4 = 0.375, the middle of its slot.
double ChartAxis::position(double value) const
{
    if (kind == ScaleKind::Log) {
        if (value <= 0 || low <= 0 || high <= low)
            return 0;
        return (std::log10(value) - std::log10(low)) / (std::log10(high) - std::log10(low));
    }
    return high > low ? (value - low) / (high - low) : 0.5;
}

std::optional<double> chartNumber(const QString &text)
{
    return responseNumber(text);
}

QString tickLabel(double value, double step)
{
    if (std::fabs(value) < std::fabs(step) * 1e-9)
        value = 0;
    const double size = std::fabs(value);
    if (size >= 1e7 || (size < 1e-4 && value != 0) || (step > 0 && step < 1e-6))
        return QString::number(value, 'g', 6);
    int decimals = 0;
    // A step of 0.05 has a -log10 of about 1.3 and gets 2 decimals. Taking off 1e-9 keeps rounding
    // noise in the logarithm of 0.01 from giving 3 decimals instead of 2.
    if (step > 0 && step < 1)
        decimals = std::min(12, int(std::ceil(-std::log10(step) - 1e-9)));
    return QString::number(value, 'f', decimals);
}

QList<AxisTick> linearTicks(double &low, double &high, int most)
{
    most = std::max(most, 2);
    widen(low, high);
    QList<AxisTick> ticks;
    const double span = high - low;
    if (!std::isfinite(span)) {
        ticks = {{low, tickLabel(low, 0)}, {high, tickLabel(high, 0)}};
        return ticks;
    }
    const double step = niceStep(span / (most - 1));
    // For 3 to 97 with most = 6, the span of 94 gives a raw step of 18.8, so step is 20, first 0,
    // last 100 and count 6. Moving the ends outward adds at most two intervals.
    const double first = std::floor(low / step) * step;
    const double last = std::ceil(high / step) * step;
    const double count = std::round((last - first) / step) + 1;
    // Values far larger than their span leave nothing round to stand on.
    if (!(count >= 2 && count <= most + 3)) {
        ticks = {{low, tickLabel(low, span)}, {high, tickLabel(high, span)}};
        return ticks;
    }
    for (int i = 0; i < int(count); ++i) {
        double value = first + i * step;
        if (std::fabs(value) < step * 1e-9)
            value = 0;
        ticks.append({value, tickLabel(value, step)});
    }
    low = first;
    high = last;
    return ticks;
}

QList<AxisTick> logTicks(double &low, double &high, int most)
{
    most = std::max(most, 2);
    if (high < low)
        std::swap(low, high);
    const int lowDecade = int(std::floor(std::log10(low)));
    int highDecade = int(std::ceil(std::log10(high)));
    if (highDecade <= lowDecade)
        highDecade = lowDecade + 1;
    const int decades = highDecade - lowDecade;
    // Rounds up: twelve decades with most = 6 give (12 + 5) / 6 = 2, a tick on every second
    // decade.
    const int every = std::max(1, (decades + most - 1) / most);
    QList<AxisTick> ticks;
    for (int e = lowDecade; e <= highDecade; e += every) {
        const double decade = std::pow(10.0, e);
        ticks.append({decade, QString::number(decade, 'g', 6)});
        if (decades <= 2 && e < highDecade)
            for (int m : {2, 5})
                ticks.append({m * decade, QString::number(m * decade, 'g', 6)});
    }
    low = std::pow(10.0, lowDecade);
    high = std::pow(10.0, highDecade);
    return ticks;
}

ScaleKind scaleOf(const QStringList &values, ScaleHint hint)
{
    QList<double> numbers;
    numbers.reserve(values.size());
    for (const QString &text : values) {
        const auto number = chartNumber(text);
        if (!number)
            return ScaleKind::Categories;
        numbers.append(*number);
    }
    if (numbers.isEmpty())
        return ScaleKind::Categories;
    const auto [lowest, highest] = std::minmax_element(numbers.cbegin(), numbers.cend());
    const bool positive = *lowest > 0;
    if (hint == ScaleHint::Log)
        return positive ? ScaleKind::Log : ScaleKind::Linear;
    if (hint == ScaleHint::Linear || !positive || *highest < *lowest * 100)
        return ScaleKind::Linear;
    // Duplicates go first, or a value shared by many jobs would pull the median to itself.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // For 1, 10, 100, 1000, 10000 the median 100 lies 0.49 of the range from the linear middle and
    // 0 from the logarithmic one, so the scale is Log. The hundredfold test above ensures high >
    // low, so neither division is by zero.
    const double median = numbers.at(numbers.size() / 2);
    const double low = numbers.constFirst();
    const double high = numbers.constLast();
    const double offLinear = std::fabs(median - (low + high) / 2) / (high - low);
    const double offLog = std::fabs(std::log10(median) - (std::log10(low) + std::log10(high)) / 2) /
                          (std::log10(high) - std::log10(low));
    return offLog < offLinear ? ScaleKind::Log : ScaleKind::Linear;
}

ChartAxis numberAxis(const QString &title, double low, double high, ScaleKind kind)
{
    ChartAxis axis;
    axis.title = title;
    axis.kind = kind == ScaleKind::Log && low > 0 && high > 0 ? ScaleKind::Log : ScaleKind::Linear;
    axis.low = low;
    axis.high = high;
    // The tick functions move the ends through these references, so low and high must be set
    // before this.
    axis.ticks =
        axis.kind == ScaleKind::Log ? logTicks(axis.low, axis.high) : linearTicks(axis.low, axis.high);
    return axis;
}

ChartAxis categoryAxis(const QString &title, const QStringList &categories, int labelled)
{
    ChartAxis axis;
    axis.title = title;
    axis.kind = ScaleKind::Categories;
    axis.categories = categories;
    axis.low = -0.5;
    axis.high = std::max<double>(categories.size(), 1) - 0.5;
    // Rounds up: 50 categories with 24 labels give (50 + 23) / 24 = 3, so 17 are labelled.
    const qsizetype every =
        std::max<qsizetype>(1, (categories.size() + labelled - 1) / std::max(labelled, 1));
    axis.categoryIndex.reserve(categories.size());
    for (int i = 0; i < categories.size(); ++i) {
        axis.categoryIndex.insert(categories.at(i), i);
        if (i % every == 0)
            axis.ticks.append({double(i), categories.at(i)});
    }
    return axis;
}

ChartAxis valueAxis(const QString &title, const QStringList &values, ScaleHint hint)
{
    const ScaleKind kind = scaleOf(values, hint);
    if (kind == ScaleKind::Categories)
        return categoryAxis(title, orderedValues(values));
    // A number scale means scaleOf read every text and found at least one, so the dereference
    // below holds.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const QString &text : values) {
        const double value = *chartNumber(text);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    return numberAxis(title, low, high, kind);
}

std::optional<double> axisValue(const ChartAxis &axis, const QString &text)
{
    if (axis.kind == ScaleKind::Categories) {
        const auto found = axis.categoryIndex.constFind(text);
        if (found == axis.categoryIndex.cend())
            return std::nullopt;
        return double(*found);
    }
    const auto number = chartNumber(text);
    // Zero and negative numbers have no logarithm; refusing them here tells the caller, where
    // position would put them at the low end.
    if (!number || (axis.kind == ScaleKind::Log && *number <= 0))
        return std::nullopt;
    return number;
}
