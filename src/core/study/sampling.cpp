/*
 * Draws the points of a study and judges how evenly they lie. An axis is a numbered list of the
 * values it can print, and points are held as offsets into that list, so rounding to the printed
 * decimals is part of the draw. parseSampleAxis makes an axis from text, sampleRefusal checks a
 * design against the axes, samplePoints then picks the offsets, and valueAt turns them into text.
 * All randomness comes from StudyRandom, seeded by the design's seed and a stream number, so the
 * same design gives the same points. coverageText maps offsets back to positions from 0 to 1 and
 * measures those.
 */
#include "study/sampling.h"

#include "counted.h"
#include "study/looper.h"
#include "study/valuespec.h"

#include <boost/random/sobol.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Steps the state by an odd constant and mixes the result. Each step is one to one, so different
// states give different words; StudyRandom relies on this for its seeding.
quint64 splitMix64(quint64 &state)
{
    quint64 z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// k must lie from 1 to 63: with 0 the right shift would be by 64, which is undefined.
quint64 rotl(quint64 x, int k)
{
    return (x << k) | (x >> (64 - k));
}

// Streams: what the numbers are for, which row, and for an extended Latin
// hypercube the points already there.
enum Purpose : quint64 { RandomValues = 1, LatinBins = 2, SobolScramble = 3, HaltonScramble = 4 };
// The purpose takes the top byte, the row the bits from 32 up and start the low 32 bits: LatinBins
// for row 3 from the start is 0x0200000300000000. The streams stay apart while start is below 2^32
// and row below 2^24.
quint64 streamOf(Purpose purpose, int row, qint64 start = 0)
{
    return (quint64(purpose) << 56) ^ (quint64(row) << 32) ^ quint64(start);
}

// Digits a value of a sampled row may have, and the largest such number.
constexpr int maxDigits = 17;
// Seventeen nines. A qint64 holds about 92 times as much, so sums and one more factor of ten do
// not overflow.
constexpr qint64 maxScaled = 99999999999999999;

struct Decimal
{
    qint64 scaled = 0; // the number times 10^decimals
    int decimals = 0;
    int width = 0; // digits of a zero-padded whole part
};

// Reads plain decimal text as a whole number at the given scale, without going through a double:
// "-.5" at scale 2 becomes -50, and "1.5" at scale 3 becomes 1500 with decimals 1. Exponents,
// inner spaces and a lone sign give nullopt.
std::optional<Decimal> parseDecimal(const QString &text, int scale)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t.remove(0, 1);
    }
    const qsizetype dot = t.indexOf(u'.');
    const QString whole = dot < 0 ? t : t.left(dot);
    const QString fraction = dot < 0 ? QString() : t.mid(dot + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    for (const QString *part : {&whole, &fraction})
        for (QChar c : *part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
    // More decimals than the scale are refused, not rounded away.
    if (fraction.size() > scale)
        return std::nullopt;
    QString digits = whole + fraction + QString(scale - fraction.size(), u'0');
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    // Counted after the leading zeros are gone but with the zeros added for the scale, so a short
    // number can still fail at a large scale.
    if (digits.size() > maxDigits)
        return std::nullopt;
    Decimal d;
    d.scaled = digits.isEmpty() ? 0 : digits.toLongLong();
    if (negative)
        d.scaled = -d.scaled;
    d.decimals = int(fraction.size());
    // "007" has width 3, while "0" and "0.5" have none, since a single zero is no padding.
    d.width = whole.size() > 1 && whole.startsWith(u'0') ? int(whole.size()) : 0;
    return d;
}

// Counts whatever follows the first point without checking that it is digits; parseDecimal does
// that.
int fractionDigits(const QString &text)
{
    const qsizetype dot = text.trimmed().indexOf(u'.');
    return dot < 0 ? 0 : int(text.trimmed().size() - dot - 1);
}

QString formatDecimal(qint64 value, int scale, int width)
{
    // Negated as unsigned, which also works for the lowest qint64, whose positive counterpart does
    // not exist.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    QString digits = QString::number(magnitude);
    // Leaves at least one digit before the point: 5 at scale 2 becomes "005" and prints as "0.05".
    if (digits.size() <= scale)
        digits.prepend(QString(scale + 1 - digits.size(), u'0'));
    QString whole = digits.left(digits.size() - scale);
    // The sign stands outside the width: -5 with width 3 prints as "-005".
    if (whole.size() < width)
        whole.prepend(QString(width - whole.size(), u'0'));
    QString text = value < 0 ? QStringLiteral("-") : QString();
    text += whole;
    if (scale > 0)
        text += u'.' + digits.right(scale);
    return text;
}

// ceil(k * span / bins) without overflow, for 0 <= k <= bins.
qint64 ceilShare(qint64 k, qint64 span, qint64 bins)
{
    // Splitting span keeps the first product within span and the second below bins squared. For k
    // = 1, span = 10, bins = 4: 1 * 2 + 2 / 4 + 1 = 3, which is 2.5 rounded up.
    const qint64 whole = k * (span / bins);
    const qint64 rest = k * (span % bins);
    return whole + rest / bins + (rest % bins != 0 ? 1 : 0);
}

// Whether a colon stands outside double quotes: the text meant an interval.
bool hasBareColon(const QString &text)
{
    // A doubled quote inside a quoted text flips the flag twice and so changes nothing.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"')
            quoted = !quoted;
        // The colon of a loop number's width ({loop:03}) is no interval's.
        else if (c == u':' && !quoted && !QStringView(text).first(i).endsWith(u"{loop"))
            return true;
    }
    return false;
}

bool isPowerOfTwo(qint64 n)
{
    // n & (n - 1) clears the lowest set bit, and only a power of two has no other: 12 leaves 8.
    // The number 1 counts as a power.
    return n > 0 && (n & (n - 1)) == 0;
}

// The finest dyadic level a Sobol row is pinned to. Fixed, not taken from
// the count, so an extended study's earlier values stay in their bins too.
constexpr int finestSobolLevel = 17;

// Goes down until each of the 2^level bins has a printed value of its own. An interval with a span
// of 100 ends at level 6, since 64 bins fit and 128 do not. Level 0 means the row is not pinned.
int pinnedLevel(const SampleAxis &axis)
{
    int level = finestSobolLevel;
    while (level > 0 && axis.binsPrintable(qint64(1) << level) == 0)
        --level;
    return level;
}

bool isPrime(int n)
{
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return n >= 2;
}

QList<int> primes(int count)
{
    QList<int> found;
    for (int n = 2; found.size() < count; ++n)
        if (isPrime(n))
            found.append(n);
    return found;
}

// A random invertible lower-triangular binary matrix and a digital shift:
// the first m bits of the result depend on the first m bits of the input
// alone, one to one, so every 2^m block of the sequence keeps one point in
// each of the 2^m bins.
struct SobolScrambler
{
    quint32 masks[32];
    quint32 shift = 0;

    SobolScrambler(quint64 seed, int row)
    {
        StudyRandom random(seed, streamOf(SobolScramble, row));
        for (int bit = 31; bit >= 0; --bit) {
            // Bits above the diagonal are random and the diagonal bit is always set, which makes
            // the matrix invertible. Bit 31 has nothing above it and is handled apart, as a shift
            // by 32 is undefined.
            const quint32 above = bit == 31 ? 0u : ~quint32(0) << (bit + 1);
            masks[bit] = (quint32(random.next() >> 32) & above) | (quint32(1) << bit);
        }
        shift = quint32(random.next() >> 32);
    }

    // Each output bit is the parity of the input bits its mask picks, all at or above its own
    // place. Lower input bits therefore never reach the upper output bits that choose a bin.
    quint32 operator()(quint32 x) const
    {
        quint32 y = 0;
        for (int bit = 31; bit >= 0; --bit)
            y |= quint32(std::popcount(x & masks[bit]) & 1) << bit;
        return y ^ shift;
    }
};

} // namespace

// The odd factor maps streams one to one, so two streams of one seed start from different states.
// The four words come from four different states and cannot all be zero, a state next() would
// never leave.
StudyRandom::StudyRandom(quint64 seed, quint64 stream)
{
    quint64 state = seed ^ (stream * 0xD1B54A32D192ED03ULL);
    for (quint64 &word : m_s)
        word = splitMix64(state);
}

// One step of xoshiro256**. The result and t are taken before the words change, and the order of
// the updates matters: any change here gives other points for every stored seed.
quint64 StudyRandom::next()
{
    const quint64 result = rotl(m_s[1] * 5, 7) * 9;
    const quint64 t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = rotl(m_s[3], 45);
    return result;
}

quint64 StudyRandom::below(quint64 n)
{
    if (n <= 1)
        return 0;
    // This is 2^64 modulo n. Dropping draws below it leaves a multiple of n values, so the
    // remainder favours none: for n = 10 the draws 0 to 5 are repeated. A call may thus use up
    // several numbers, or none when n is 1 or less.
    const quint64 threshold = (quint64(0) - n) % n;
    while (true) {
        const quint64 x = next();
        if (x >= threshold)
            return x % n;
    }
}

double StudyRandom::unit()
{
    // The top 53 bits are what a double holds exactly, so the result lies from 0 to 1 - 2^-53 and
    // never reaches 1.
    return double(next() >> 11) * 0x1.0p-53;
}

qint64 SampleAxis::printable() const
{
    // Both ends of an interval count: 1.0:2.0 has a span of 10 and 11 values.
    return m_kind == Kind::Categories ? m_categories.size() : m_span + 1;
}

QString SampleAxis::valueAt(qint64 offset) const
{
    if (m_kind == Kind::Categories)
        return m_categories.value(offset);
    return formatDecimal(m_low + offset, m_scale, m_width);
}

// The first offset of bin k; the bin ends just before edge(k + 1). The last edge is printable(),
// so the top value belongs to the last bin. A span of 10 in 4 bins has the edges 0, 3, 5, 8 and
// 11.
qint64 SampleAxis::edge(qint64 k, qint64 bins) const
{
    if (k >= bins)
        return printable();
    if (k <= 0)
        return 0;
    if (m_kind != Kind::Log)
        return ceilShare(k, m_kind == Kind::Categories ? printable() : m_span, bins);
    const long double low = m_low;
    // Log bins have equal ratios, not equal widths: 1 to 1000 in 3 bins breaks at 10 and 100. pow
    // may land a hair above 10, and rounding that up would move the edge to 11.
    const long double x = low * std::pow((low + m_span) / low, (long double)k / bins);
    const long double nearest = std::round(x);
    // Edges that fall on a printed value within rounding belong to the upper bin.
    const long double up = std::fabs(x - nearest) < 1e-9L * std::max(1.0L, x) ? nearest : std::ceil(x);
    return std::clamp(qint64(up) - m_low, qint64(0), printable());
}

std::pair<qint64, qint64> SampleAxis::binRange(qint64 k, qint64 bins) const
{
    // More bins than categories: the bins share them evenly.
    if (m_kind == Kind::Categories && bins >= printable()) {
        // Three categories over 8 bins get the bins 0 to 2, 3 to 5 and 6 to 7.
        const qint64 category = std::clamp(k * printable() / bins, qint64(0), printable() - 1);
        return {category, category};
    }
    const qint64 first = edge(k, bins);
    const qint64 last = edge(k + 1, bins) - 1;
    // Both ends are included. A bin too narrow for a printed value gives the single value at its
    // lower edge, so the range is never empty.
    return {first, std::max(first, last)};
}

// Returns bins when each one holds a printed value, else 0; it is no partial count. Categories
// give 0 as well, so callers look at the kind first.
qint64 SampleAxis::binsPrintable(qint64 bins) const
{
    if (m_kind == Kind::Categories)
        return 0;
    // Edges at least one step apart cannot meet, which spares the walk over all bins. Log edges
    // crowd together at the low end and have to be walked.
    if (m_kind == Kind::Interval && m_span >= bins)
        return bins;
    for (qint64 k = 0; k < bins; ++k)
        if (edge(k + 1, bins) <= edge(k, bins))
            return 0;
    return bins;
}

// Tries one more decimal at a time on a copy: 1:2 has a span of 1, too few for 8 bins, but 10 at
// one decimal, so the answer is 1. The figure returned is the total of decimals, not the number
// added.
std::optional<int> SampleAxis::decimalsFor(qint64 bins) const
{
    SampleAxis finer = *this;
    for (int extra = 1; extra <= maxDigits; ++extra) {
        const qint64 largest = std::max(std::llabs(finer.m_low), std::llabs(finer.m_low + finer.m_span));
        // Tested before multiplying, so the scaled ends never pass 17 digits.
        if (largest > maxScaled / 10)
            return std::nullopt;
        finer.m_low *= 10;
        finer.m_span *= 10;
        finer.m_scale += 1;
        if (finer.binsPrintable(bins) != 0)
            return finer.m_scale;
    }
    return std::nullopt;
}

qsizetype SampleAxis::longestText() const
{
    qsizetype longest = 0;
    if (m_kind == Kind::Categories) {
        for (const QString &category : m_categories)
            longest = std::max(longest, category.size());
        return longest;
    }
    // The longest value is at an end: the magnitude is largest there.
    return std::max(valueAt(0).size(), valueAt(printable() - 1).size());
}

// Turns a position u from 0 to 1 into an offset. Categories get equal shares. An interval rounds
// to the nearest value, which leaves each end value half the share of an inner one. On a log axis
// from 1 to 100, u = 0.5 gives the value 10, offset 9. The clamp also covers u = 1.
qint64 SampleAxis::offsetNear(double u) const
{
    const qint64 last = printable() - 1;
    qint64 offset = 0;
    switch (m_kind) {
    case Kind::Categories:
        offset = qint64(std::floor(u * double(printable())));
        break;
    case Kind::Interval:
        offset = std::llround((long double)u * m_span);
        break;
    case Kind::Log: {
        const long double low = m_low;
        offset = std::llround(low * std::pow((low + m_span) / low, (long double)u)) - m_low;
        break;
    }
    }
    return std::clamp(offset, qint64(0), last);
}

// The way back from offsetNear, used to measure evenness. A category lies in the middle of its
// share, so the first of four is at 0.125; interval ends lie at 0 and 1.
double SampleAxis::position(qint64 offset) const
{
    switch (m_kind) {
    case Kind::Categories:
        return (double(offset) + 0.5) / double(printable());
    case Kind::Interval:
        return m_span == 0 ? 0.5 : double(offset) / double(m_span);
    case Kind::Log:
        return std::log(double(m_low + offset) / double(m_low)) /
               std::log(double(m_low + m_span) / double(m_low));
    }
    return 0.5;
}

// Numbers outside the interval are not refused and give positions below 0 or above 1. Categories
// must match exactly, without trimming. On 1.0:2.0 the text "1.5" scales to 15 and gives (15 - 10)
// / 10 = 0.5.
std::optional<double> SampleAxis::positionOf(const QString &text) const
{
    if (m_kind == Kind::Categories) {
        const qsizetype at = m_categories.indexOf(text);
        if (at < 0)
            return std::nullopt;
        return position(at);
    }
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const double scaled = value * std::pow(10.0, m_scale);
    if (m_kind == Kind::Interval)
        return m_span == 0 ? 0.5 : (scaled - double(m_low)) / double(m_span);
    if (scaled <= 0)
        return std::nullopt;
    return std::log(scaled / double(m_low)) / std::log(double(m_low + m_span) / double(m_low));
}

std::optional<SampleAxis> parseSampleAxis(const QString &text, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<SampleAxis> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString t = text.trimmed();
    SampleAxis axis;
    const bool log = t.startsWith(QStringLiteral("log:"), Qt::CaseInsensitive);
    if (log)
        t = t.mid(4).trimmed();
    const QStringList parts = t.split(u':');
    // Each end is read at its own number of decimals here, which tests its form and digits alone.
    // A quote at the start or a comma anywhere makes the text a value list.
    const bool interval = !t.startsWith(u'"') && !t.contains(u',') && parts.size() == 2 &&
                          parseDecimal(parts.at(0), fractionDigits(parts.at(0))) &&
                          parseDecimal(parts.at(1), fractionDigits(parts.at(1)));
    if (log && !interval)
        return fail(QStringLiteral("a logarithmic interval is log:LO:HI"));
    if (interval) {
        // Both ends go to the finer scale, so "1:2.50" has a low of 100 and a span of 150 and
        // prints its first value as "1.00". Raising the scale can take an end past the digit
        // limit, hence the second check.
        const int scale = std::max(fractionDigits(parts.at(0)), fractionDigits(parts.at(1)));
        const auto low = parseDecimal(parts.at(0), scale);
        const auto high = parseDecimal(parts.at(1), scale);
        if (!low || !high)
            return fail(QStringLiteral("a number has too many digits"));
        if (low->scaled >= high->scaled)
            return fail(QStringLiteral("LO must be below HI"));
        if (log && low->scaled <= 0)
            return fail(QStringLiteral("a logarithmic interval must lie above zero"));
        axis.m_kind = log ? SampleAxis::Kind::Log : SampleAxis::Kind::Interval;
        axis.m_low = low->scaled;
        axis.m_span = high->scaled - low->scaled;
        axis.m_scale = scale;
        // Zero padding follows LO alone: "001:100" prints three digits before the point.
        axis.m_width = low->width;
        return axis;
    }
    QString why;
    const auto values = parseValueSpec(text, &why);
    if (!values)
        return fail(why);
    // "a:b" or "0,5:2,0" taken as categories would run a study nobody meant.
    if (values->kind() != ValueSpec::Kind::Sequence && hasBareColon(t))
        return fail(QStringLiteral("not an interval LO:HI or log:LO:HI (decimals take a point, not a comma); "
                                   "a category holding \":\" goes in double quotes"));
    // Checked before values() is asked for the list itself.
    if (values->count() > maxTableLoops)
        return fail(QStringLiteral("more than %1 categories").arg(maxTableLoops));
    axis.m_kind = SampleAxis::Kind::Categories;
    axis.m_categories = values->values();
    if (axis.m_categories.isEmpty())
        return fail(QStringLiteral("no values"));
    return axis;
}

// Returns the first reason the design cannot be drawn, or nullopt. samplePoints does not repeat
// these checks, so this has to come first.
std::optional<QString> sampleRefusal(const SampleDesign &design, const QList<SampleAxis> &axes,
                                     const QStringList &labels, const QStringList &texts)
{
    // Sobol and Saltelli designs are judged by all loops together, because an extension continues
    // the same sequence.
    const qint64 total = design.start + design.count;
    if (design.count < 1)
        return QStringLiteral("The study needs at least 1 point.");
    if (design.method == SampleMethod::Sobol) {
        if (axes.size() > maxSobolRows)
            return QStringLiteral("Sobol points vary at most %1 rows; the study varies %2.")
                .arg(maxSobolRows)
                .arg(axes.size());
        if (!isPowerOfTwo(total)) {
            // Ends at the largest power of two below total: 12 gives 8 and 16.
            qint64 below = 1;
            while (below * 2 < total)
                below *= 2;
            const qint64 above = below * 2;
            if (design.start == 0)
                return QStringLiteral(
                           "Sobol points are even only in powers of two: %1 is not one; give %2 or %3.")
                    .arg(total)
                    .arg(below)
                    .arg(above);
            // The lower power is offered only if it is beyond the loops already there: with 8
            // present and 3 more asked for, the advice is to add 8 and make 16.
            return QStringLiteral("Sobol points are even only in powers of two: %1 loops in all is not one; "
                                  "add %2 to make %3.")
                .arg(total)
                .arg(below > design.start
                         ? QStringLiteral("%1 or %2").arg(below - design.start).arg(above - design.start)
                         : QString::number(above - design.start))
                .arg(below > design.start ? QStringLiteral("%1 or %2").arg(below).arg(above)
                                          : QString::number(above));
        }
    }
    if (design.method == SampleMethod::Saltelli) {
        // Every base point gives d + 2 loops: A, B, and A with one row taken from B for each of
        // the d rows. A and B need their own Sobol dimensions, hence twice the rows.
        const qint64 group = axes.size() + 2;
        if (axes.size() * 2 > maxSobolRows)
            return QStringLiteral("Saltelli points vary at most %1 rows; the study varies %2.")
                .arg(maxSobolRows / 2)
                .arg(axes.size());
        if (total % group != 0 || !isPowerOfTwo(total / group)) {
            qint64 n = 1;
            // Finds the first N that reaches total. For 3 rows the group is 5, so 12 loops give N
            // = 4 and the advice "10 or 20".
            while (n * group < total)
                n *= 2;
            const qint64 up = n * group - design.start;
            const qint64 down = n / 2 * group - design.start;
            const QString options =
                n > 1 && down > 0 ? QStringLiteral("%1 or %2").arg(down).arg(up) : QString::number(up);
            return QStringLiteral(
                       "A Saltelli study of %1 rows gives N x %2 loops, N a power of two: %3 loops "
                       "in all is not that; give %4.")
                .arg(axes.size())
                .arg(group)
                .arg(total)
                .arg(options);
        }
    }
    if (design.method == SampleMethod::Halton && axes.size() > maxHaltonRows)
        return QStringLiteral("Halton points vary at most %1 rows; the study varies %2.")
            .arg(maxHaltonRows)
            .arg(axes.size());
    // The bins must hold for the values as printed.
    qint64 bins = 0;
    // A Latin hypercube has bins for the new points alone, while Sobol and Saltelli bins span the
    // whole sequence. Random and Halton leave bins at 0 and skip the test below.
    if (design.method == SampleMethod::LatinHypercube)
        bins = design.count;
    else if (design.method == SampleMethod::Sobol)
        bins = total;
    else if (design.method == SampleMethod::Saltelli)
        bins = total / (axes.size() + 2);
    if (bins > 1)
        for (qsizetype j = 0; j < axes.size(); ++j) {
            const SampleAxis &axis = axes.at(j);
            if (axis.kind() == SampleAxis::Kind::Categories || axis.binsPrintable(bins) != 0)
                continue;
            const QString row =
                QStringLiteral("Row %1, \"%2\": %3 equal bins are finer than its last decimal")
                    .arg(labels.value(j), texts.value(j).trimmed())
                    .arg(bins);
            if (const auto decimals = axis.decimalsFor(bins))
                return row + (*decimals == 1
                                  ? QStringLiteral("; give LO and HI with 1 decimal.")
                                  : QStringLiteral("; give LO and HI with %1 decimals.").arg(*decimals));
            // Doubles up to the largest power of two below bins that still prints, as a count the
            // user could draw with the interval unchanged.
            qint64 fit = 1;
            while (fit * 2 < bins && axis.binsPrintable(fit * 2) != 0)
                fit *= 2;
            return row + QStringLiteral(", and more decimals would take its values past %1 digits; "
                                        "narrow it (raise LO or lower HI) or draw fewer points (%2 %3 it as "
                                        "given).")
                             .arg(maxDigits)
                             .arg(fit)
                             .arg(fit == 1 ? QStringLiteral("fits") : QStringLiteral("fit"));
        }
    return std::nullopt;
}

// The plain sequence, before any scrambling. Point 0 is all zeros and is answered without the
// engine; the engine hands out one coordinate per call.
QList<quint32> sobolPoint(qint64 index, int dimensions)
{
    QList<quint32> point(dimensions, 0);
    if (index <= 0 || dimensions <= 0)
        return point;
    // The engine leaves out the origin: its point 0 is our point 1.
    boost::random::sobol_engine<std::uint32_t, 32> engine{std::size_t(dimensions)};
    engine.seed(std::uint32_t(index - 1));
    for (quint32 &coordinate : point)
        coordinate = engine();
    return point;
}

// Gives points[loop][row] as offsets into each axis. A negative limit means all points; otherwise
// the result is the beginning of the full draw, since bins and streams depend on the design and
// not on the limit.
QList<QList<qint64>> samplePoints(const SampleDesign &design, const QList<SampleAxis> &axes, qint64 limit)
{
    const qint64 count = limit < 0 ? design.count : std::min(limit, design.count);
    const int d = int(axes.size());
    QList<QList<qint64>> points(count, QList<qint64>(d, 0));
    if (count <= 0 || d == 0)
        return points;
    switch (design.method) {
    case SampleMethod::None:
        break;
    case SampleMethod::Random:
        // One stream per row from the first point on, so an extended study
        // continues where the first draw stopped.
        for (int j = 0; j < d; ++j) {
            const SampleAxis &axis = axes.at(j);
            StudyRandom random(design.seed, streamOf(RandomValues, j));
            // Draws before start are made and thrown away: below() may use several numbers per
            // value, so there is no jumping ahead. With start 100 and count 20, 120 values are
            // drawn.
            for (qint64 i = 0; i < design.start + count; ++i) {
                // A log axis draws evenly along the logarithm; the other kinds give every printed
                // value the same chance.
                const qint64 offset = axis.kind() == SampleAxis::Kind::Log
                                          ? axis.offsetNear(random.unit())
                                          : qint64(random.below(quint64(axis.printable())));
                if (i >= design.start)
                    points[i - design.start][j] = offset;
            }
        }
        break;
    case SampleMethod::LatinHypercube:
        for (int j = 0; j < d; ++j) {
            const SampleAxis &axis = axes.at(j);
            // start is part of the stream, so an extension shuffles its bins differently from the
            // first draw.
            StudyRandom random(design.seed, streamOf(LatinBins, j, design.start));
            QList<qint64> bins(design.count);
            for (qint64 k = 0; k < design.count; ++k)
                bins[k] = k;
            // A Fisher-Yates shuffle: each loop gets one bin, and no bin is used twice.
            for (qint64 k = design.count - 1; k > 0; --k)
                std::swap(bins[k], bins[qint64(random.below(quint64(k + 1)))]);
            for (qint64 i = 0; i < count; ++i) {
                const auto [first, last] = axis.binRange(bins.at(i), design.count);
                points[i][j] = first + qint64(random.below(quint64(last - first + 1)));
            }
        }
        break;
    case SampleMethod::Sobol: {
        QList<SobolScrambler> scramblers;
        QList<int> levels;
        for (int j = 0; j < d; ++j) {
            scramblers.append(SobolScrambler(design.seed, j));
            levels.append(axes.at(j).kind() == SampleAxis::Kind::Categories ? 0 : pinnedLevel(axes.at(j)));
        }
        boost::random::sobol_engine<std::uint32_t, 32> engine{std::size_t(d)};
        // Moves to the point after those already drawn. For start 5 the engine is seeded with 4,
        // which is its place for our point 5.
        if (design.start > 0)
            engine.seed(std::uint32_t(design.start - 1));
        for (qint64 i = 0; i < count; ++i) {
            for (int j = 0; j < d; ++j) {
                // The engine gives the coordinates of a point in row order, so each row must take
                // exactly one. Only the origin takes none, as the engine does not hold it.
                const quint32 raw = design.start + i == 0 ? 0u : quint32(engine());
                const quint32 u = scramblers.at(j)(raw);
                const SampleAxis &axis = axes.at(j);
                qint64 offset = axis.offsetNear(double(u) * 0x1.0p-32);
                // Rounding to the nearest value can cross into the next bin. With a span of 10 and
                // level 3, u = 0.36 rounds to 4, but its bin, the third of eight, holds only 3, so
                // 3 is taken. Level 0 has to be skipped, as the shift would be by 32.
                if (const int level = levels.at(j); level > 0) {
                    const auto [first, last] = axis.binRange(qint64(u >> (32 - level)), qint64(1) << level);
                    offset = std::clamp(offset, first, last);
                }
                points[i][j] = offset;
            }
        }
        break;
    }
    case SampleMethod::Saltelli: {
        const int group = d + 2;
        QList<SobolScrambler> scramblers;
        QList<int> levels;
        // Columns c and c + d both vary row c, the first for A and the second for B, each with its
        // own scrambler.
        for (int c = 0; c < 2 * d; ++c) {
            scramblers.append(SobolScrambler(design.seed, c));
            const SampleAxis &axis = axes.at(c % d);
            levels.append(axis.kind() == SampleAxis::Kind::Categories ? 0 : pinnedLevel(axis));
        }
        boost::random::sobol_engine<std::uint32_t, 32> engine{std::size_t(2 * d)};
        // The base points whose groups touch the wanted loops. A start or limit inside a group is
        // allowed; the loop check below skips the rest of it. With groups of 5, start 10 and count
        // 10 need bases 2 and 3.
        const qint64 firstBase = design.start / group;
        const qint64 lastBase = (design.start + count - 1) / group;
        if (firstBase > 0)
            engine.seed(std::uint32_t(firstBase - 1));
        QList<qint64> a(d);
        QList<qint64> b(d);
        for (qint64 base = firstBase; base <= lastBase; ++base) {
            for (int c = 0; c < 2 * d; ++c) {
                const quint32 u = scramblers.at(c)(base == 0 ? 0u : quint32(engine()));
                const SampleAxis &axis = axes.at(c % d);
                qint64 offset = axis.offsetNear(double(u) * 0x1.0p-32);
                if (const int level = levels.at(c); level > 0) {
                    const auto [first, last] = axis.binRange(qint64(u >> (32 - level)), qint64(1) << level);
                    offset = std::clamp(offset, first, last);
                }
                (c < d ? a[c] : b[c - d]) = offset;
            }
            // Within a group, loop 0 is A, loop 1 is B, and loop r from 2 on is A with row r - 2
            // taken from B.
            for (int r = 0; r < group; ++r) {
                const qint64 loop = base * group + r - design.start;
                if (loop < 0 || loop >= count)
                    continue;
                QList<qint64> &point = points[loop];
                point = r == 1 ? b : a;
                if (r >= 2)
                    point[r - 2] = b.at(r - 2);
            }
        }
        break;
    }
    case SampleMethod::Halton: {
        const QList<int> bases = primes(d);
        for (int j = 0; j < d; ++j) {
            const int base = bases.at(j);
            // Each digit's values permuted at random: the first base^m points
            // still fall one into each of base^m bins.
            const int digits = int(std::ceil(53.0 / std::log2(double(base))));
            StudyRandom random(design.seed, streamOf(HaltonScramble, j));
            QList<QList<int>> permutations(digits);
            for (QList<int> &permutation : permutations) {
                permutation.resize(base);
                for (int v = 0; v < base; ++v)
                    permutation[v] = v;
                for (int v = base - 1; v > 0; --v)
                    std::swap(permutation[v], permutation[int(random.below(quint64(v + 1)))]);
            }
            for (qint64 i = 0; i < count; ++i) {
                quint64 n = quint64(design.start + i);
                double u = 0;
                double scale = 1.0 / base;
                // Runs through all digits even when n has reached 0, because a permuted zero may
                // add something. With unpermuted digits, point 5 in base 3 reads 2, 1 from the low
                // end and gives 2/3 + 1/9 = 7/9.
                for (int level = 0; level < digits; ++level, scale /= base) {
                    u += permutations.at(level).at(int(n % quint64(base))) * scale;
                    n /= quint64(base);
                }
                // The sum may round up to 1, so it is kept just below.
                points[i][j] = axes.at(j).offsetNear(std::min(u, 1.0 - 0x1.0p-53));
            }
        }
        break;
    }
    }
    return points;
}

namespace {

// The squared centred L2 discrepancy divided by (5/4)^d. Each factor is
// divided by 5/4 as it is multiplied in: the plain sums pass what a double
// holds at a few hundred rows (1.5^2400), these stay near 1/n at any d.
double scaledSquaredDiscrepancy(const QList<QList<double>> &points)
{
    const qsizetype n = points.size();
    if (n == 0)
        return 0;
    const qsizetype d = points.constFirst().size();
    double single = 0;
    for (const QList<double> &x : points) {
        double product = 1;
        for (double v : x) {
            const double z = std::fabs(v - 0.5);
            product *= (1 + 0.5 * z - 0.5 * z * z) / 1.25;
        }
        single += product;
    }
    double pairs = 0;
    // The term is the same for both orders of a pair, so each pair is worked out once and counted
    // twice; a point with itself counts once.
    for (qsizetype i = 0; i < n; ++i) {
        const QList<double> &a = points.at(i);
        for (qsizetype k = i; k < n; ++k) {
            const QList<double> &b = points.at(k);
            double product = 1;
            for (qsizetype j = 0; j < d; ++j)
                product *= (1 + 0.5 * std::fabs(a.at(j) - 0.5) + 0.5 * std::fabs(b.at(j) - 0.5) -
                            0.5 * std::fabs(a.at(j) - b.at(j))) /
                           1.25;
            pairs += k == i ? product : 2 * product;
        }
    }
    // The constant term (13/12)^d divided by (5/4)^d is (13/15)^d. Rounding can take the total
    // slightly below zero, which would spoil the root and the logarithm.
    const double squared =
        std::pow(13.0 / 15.0, double(d)) - 2.0 * single / double(n) + pairs / double(n * n);
    return std::max(0.0, squared);
}

// log10 of the discrepancy, which itself may pass what a double holds.
double discrepancyLog10(double scaledSquared, qsizetype dimensions)
{
    // Half of each logarithm stands for the square root, and the second term puts the factor
    // (5/4)^d back. The argument must be above zero.
    return 0.5 * std::log10(scaledSquared) + 0.5 * double(dimensions) * std::log10(1.25);
}

} // namespace

double centredDiscrepancy(const QList<QList<double>> &points)
{
    if (points.isEmpty())
        return 0;
    const double scaled = scaledSquaredDiscrepancy(points);
    return scaled <= 0 ? 0 : std::pow(10.0, discrepancyLog10(scaled, points.constFirst().size()));
}

double randomDiscrepancy(qint64 points, int dimensions)
{
    if (points <= 0)
        return 0;
    // The root of the mean squared discrepancy of independent random points. Both powers outgrow a
    // double at several thousand rows, so coverageText works with its own scaled form.
    return std::sqrt((std::pow(1.25, dimensions) - std::pow(13.0 / 12.0, dimensions)) / double(points));
}

qint64 coverageSample(qint64 points, int dimensions)
{
    // About 2^26 pair terms: a fraction of a second whatever the study.
    constexpr double work = double(qint64(1) << 27);
    // Keeps points squared times rows within 2^27: two rows allow 8192 points before the
    // coveragePoints cap. At least 2 are allowed, but never more than there are.
    const auto most = qint64(std::sqrt(work / std::max(1, dimensions)));
    return std::min({points, qint64(coveragePoints), std::max<qint64>(most, 2)});
}

QString coverageText(const QList<QList<qint64>> &points, const QList<SampleAxis> &axes, qint64 total)
{
    if (points.size() < 2 || axes.isEmpty())
        return {};
    const qsizetype n = coverageSample(points.size(), int(axes.size()));
    // The caller may hand over fewer points than the study has; total then makes the text say how
    // many were measured.
    total = std::max<qint64>(total, points.size());
    QList<QList<double>> positions;
    positions.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        QList<double> position;
        for (qsizetype j = 0; j < axes.size(); ++j)
            position.append(axes.at(j).position(points.at(i).at(j)));
        positions.append(position);
    }
    // Both figures divided by (5/4)^d before they are compared: they pass what
    // a double holds past about 3,000 rows.
    const int d = int(axes.size());
    const double scaled = scaledSquaredDiscrepancy(positions);
    // The squared figure for random points after division by (5/4)^d, so its ratio to scaled needs
    // no large powers.
    const double randomScaled = (1 - std::pow(13.0 / 15.0, d)) / double(n);
    QString discrepancy = QStringLiteral("0");
    if (scaled > 0) {
        const double log10 = discrepancyLog10(scaled, d);
        // Past 300 decimal places the number is put together from its logarithm: 350.3 splits into
        // 10^0.3 and 350 and prints as "2.00e+350".
        const double exponent = std::floor(log10);
        discrepancy =
            std::fabs(log10) < 300
                ? QString::number(std::pow(10.0, log10), 'g', 3)
                : QStringLiteral("%1e+%2").arg(std::pow(10.0, log10 - exponent), 0, 'f', 2).arg(exponent);
    }
    QString text =
        QStringLiteral("Relative discrepancy %1 (centred L2 discrepancy %2; random points average 1, "
                       "lower is more even)")
            .arg(randomScaled > 0 ? std::sqrt(scaled / randomScaled) : 0.0, 0, 'f', 2)
            .arg(discrepancy);
    if (n < total)
        text += QStringLiteral(", over the first %1 points").arg(n);
    return text + u'.';
}
