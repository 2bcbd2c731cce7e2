/*
 * Parses what a user types for one row into a list or a number sequence, and produces the
 * sequence's values on demand. Sequences are held as integers times a power of ten, so stepping
 * and counting are exact and only the final formatting makes text. parseValueSpec sets the fields;
 * value, countOf and textSize then work from them without building the whole sequence. Indexes
 * passed in must lie from 0 to count() - 1.
 */
#include "study/valuespec.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// A number as typed, kept in decimal so 0.1 stays exactly 0.1.
struct Decimal
{
    bool negative = false;
    QString whole;
    QString fraction;
    // Zero padding is taken from the whole part: "007" gives 3, while "0", "0.5" and "10" give 0,
    // meaning no padding.
    int width() const { return whole.size() > 1 && whole.startsWith(u'0') ? int(whole.size()) : 0; }
};

// Takes an optional sign and ASCII digits with at most one dot. ".5" and "5." pass; "." and "1e3"
// do not, and in "1.2.3" the second dot lands in the fraction and is refused as no digit.
std::optional<Decimal> parseDecimal(const QString &text)
{
    Decimal d;
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+'))
        d.negative = text.at(i++) == u'-';
    const qsizetype dot = text.indexOf(u'.', i);
    d.whole = text.mid(i, dot < 0 ? -1 : dot - i);
    if (dot >= 0)
        d.fraction = text.mid(dot + 1);
    if (d.whole.isEmpty() && d.fraction.isEmpty())
        return std::nullopt;
    for (const QString *part : {&d.whole, &d.fraction})
        for (QChar c : *part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
    return d;
}

// Eighteen digits always fit a qint64, and so does the difference of two such numbers, which the
// parser takes without an overflow check.
constexpr int maxSignificantDigits = 18;

// The number times 10^scale; nothing when it does not fit.
std::optional<qint64> scaled(const Decimal &d, int scale)
{
    if (d.fraction.size() > scale)
        return std::nullopt;
    // "1.5" at scale 3 becomes "1500". Leading zeros go before the length test, so padding does
    // not use up digits, but the zeros added on the right do.
    QString digits = d.whole + d.fraction + QString(scale - d.fraction.size(), u'0');
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    if (digits.isEmpty())
        digits = QStringLiteral("0");
    if (digits.size() > maxSignificantDigits)
        return std::nullopt;
    const qint64 value = digits.toLongLong();
    return d.negative ? -value : value;
}

// Runs once per value of a study, so no intermediate strings. Any number of
// decimals and any zero padding are carried whole: the text is sized first.
QString formatScaled(qint64 value, int scale, int width)
{
    // Negating as unsigned also works for the smallest qint64, whose magnitude has no signed form.
    quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    char16_t digits[20]; // the most a 64-bit magnitude has, least significant first
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    // At least one digit stands before the point, and the sign is not part of the width. Value -5
    // at scale 2 has count 1, so whole is 1 and the text takes 1 + 1 + 3 characters: "-0.05". This
    // size must match the writes below exactly, as the buffer starts uninitialized and is filled
    // from its end.
    const qsizetype whole = std::max<qsizetype>({qsizetype(count) - scale, 1, width});
    QString text(qsizetype(value < 0) + whole + (scale > 0 ? 1 + qsizetype(scale) : 0), Qt::Uninitialized);
    QChar *out = text.data() + text.size();
    // Digit k of the magnitude, counting from the last decimal.
    const auto digit = [&](qsizetype k) { return k < count ? QChar(digits[k]) : QChar(u'0'); };
    qsizetype k = 0;
    for (; k < scale; ++k)
        *--out = digit(k);
    if (scale > 0)
        *--out = u'.';
    for (qsizetype w = 0; w < whole; ++w, ++k)
        *--out = digit(k);
    if (value < 0)
        *--out = u'-';
    return text;
}

// Rounded half away from zero.
qint64 roundedQuotient(qint64 num, qint64 den)
{
    const qint64 q = num / den;
    const qint64 r = num % den;
    if (2 * std::llabs(r) >= den)
        return q + (num < 0 ? -1 : 1);
    return q;
}

// Looks at the first character alone. An unquoted 12:30 therefore goes to the range parser and is
// refused there, while C:/data stays a list entry.
bool looksNumeric(const QString &text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && (t.at(0).isDigit() || t.at(0) == u'-' || t.at(0) == u'+' || t.at(0) == u'.');
}

// Splits at commas outside quotes. Quoted values keep their spaces and others are trimmed; empty
// entries count, so "a," gives "a" and an empty value. `error` must not be null.
std::optional<QStringList> parseList(const QString &text, QString *error)
{
    QStringList values;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        while (i < n && text.at(i).isSpace())
            ++i;
        QString value;
        if (i < n && text.at(i) == u'"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (text.at(i) == u'"') {
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        value += u'"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                value += text.at(i++);
            }
            if (!closed) {
                *error = QStringLiteral("a quote is not closed");
                return std::nullopt;
            }
            while (i < n && text.at(i).isSpace())
                ++i;
            if (i < n && text.at(i) != u',') {
                *error = QStringLiteral("text after a closing quote");
                return std::nullopt;
            }
        } else {
            const qsizetype comma = text.indexOf(u',', i);
            value = text.mid(i, comma < 0 ? -1 : comma - i).trimmed();
            i = comma < 0 ? n : comma;
        }
        values.append(value);
        if (i >= n)
            return values;
        ++i; // the comma
    }
}

} // namespace

qint64 ValueSpec::count() const
{
    switch (m_kind) {
    case Kind::Empty:
        return 0;
    case Kind::List:
        return m_list.size();
    case Kind::Sequence:
        return m_count;
    }
    return 0;
}

QString ValueSpec::value(qint64 index) const
{
    if (m_kind == Kind::List)
        return m_list.at(index);
    if (m_kind == Kind::Empty)
        return {};
    return formatScaled(scaledAt(index), m_scale, m_width);
}

qint64 ValueSpec::scaledAt(qint64 index) const
{
    qint64 offset = 0;
    // m_parts of 0 marks a fixed step; otherwise the values divide m_span into m_parts equal
    // pieces.
    if (m_parts == 0) {
        offset = index * m_step;
    } else {
        // span * index / parts without overflowing the product.
        const qint64 q = m_span / m_parts;
        // For 0:1/4 the span is 1000000 at scale 6 with 3 parts, so q is 333333 and r is 1. Index
        // 2 gives 666666 plus 2/3 rounded to 1, which prints as 0.666667, and index 3 lands
        // exactly on the stop.
        const qint64 r = m_span % m_parts;
        qint64 rest = 0;
        // Only the small remainder term falls back to floating point when its product overflows.
        if (__builtin_mul_overflow(r, index, &rest))
            offset = q * index + qint64(static_cast<long double>(r) * index / m_parts);
        else
            offset = q * index + roundedQuotient(rest, m_parts);
    }
    return m_start + offset;
}

qint64 ValueSpec::countOf(const QString &text) const
{
    if (m_kind == Kind::List)
        return m_list.count(text);
    if (m_kind == Kind::Empty)
        return 0;
    const auto decimal = parseDecimal(text);
    if (!decimal)
        return 0;
    const auto wanted = scaled(*decimal, m_scale);
    // Only the very text of a value counts ("1.0" is not "1.00").
    if (!wanted || formatScaled(*wanted, m_scale, m_width) != text)
        return 0;
    // The values never step back, so those equal to it are one run, found by halving.
    const bool rising = m_parts == 0 ? m_step >= 0 : m_span >= 0;
    // Finds the first index whose value has reached `wanted` (orEqual) or gone beyond it, in the
    // direction of the sequence; m_count when there is none.
    const auto firstPast = [&](bool orEqual) {
        qint64 low = 0;
        qint64 high = m_count;
        while (low < high) {
            const qint64 mid = low + (high - low) / 2;
            const qint64 v = scaledAt(mid);
            const bool past =
                rising ? (orEqual ? v >= *wanted : v > *wanted) : (orEqual ? v <= *wanted : v < *wanted);
            if (past)
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    };
    // The difference is the length of the run, and 0 when the value is absent since both searches
    // stop at the same index. In 0:0/5, "0" gives 5 - 0 = 5.
    return firstPast(false) - firstPast(true);
}

// Exact for lists, an upper bound for sequences: 8:12:1 holds 8 characters but gives 2 * 5 = 10.
// On overflow it returns the largest qint64, so the size cannot wrap to a small one.
qint64 ValueSpec::textSize() const
{
    if (m_kind == Kind::Empty)
        return 0;
    if (m_kind == Kind::List) {
        qint64 size = 0;
        for (const QString &value : m_list)
            size += value.size();
        return size;
    }
    // The longest value is at an end: the magnitude is largest there.
    const qint64 longest = std::max(value(0).size(), value(m_count - 1).size());
    qint64 size = 0;
    if (__builtin_mul_overflow(longest, m_count, &size))
        return std::numeric_limits<qint64>::max();
    return size;
}

QStringList ValueSpec::values() const
{
    if (m_kind == Kind::List)
        return m_list;
    QStringList all;
    all.reserve(count());
    for (qint64 i = 0; i < count(); ++i)
        all.append(value(i));
    return all;
}

std::optional<ValueSpec> parseValueSpec(const QString &text, QString *error)
{
    // parseList writes its reason unconditionally, so it gets this local string; the caller's
    // `error` may be null and is set in `fail` alone.
    QString why;
    auto fail = [&](const QString &reason) -> std::optional<ValueSpec> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    ValueSpec valueSpec;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return valueSpec;

    // A single unquoted text starting like a number with colons in it is a
    // range; anything else (paths, times in quotes, names) is a list.
    if (!t.startsWith(u'"') && !t.contains(u',') && t.contains(u':') && looksNumeric(t)) {
        const QStringList parts = t.split(u':');
        const bool isCount = parts.size() == 2 && parts.at(1).contains(u'/');
        if (parts.size() != 3 && !isCount)
            return fail(QStringLiteral("a range is start:stop:step and a count start:stop/n"));
        QStringList numbers = parts;
        QString countText;
        if (isCount) {
            const qsizetype slash = parts.at(1).indexOf(u'/');
            numbers[1] = parts.at(1).left(slash);
            countText = parts.at(1).mid(slash + 1).trimmed();
        }
        QList<Decimal> d;
        for (const QString &number : numbers) {
            const auto parsed = parseDecimal(number.trimmed());
            if (!parsed)
                return fail(QStringLiteral("\"%1\" is not a number").arg(number.trimmed()));
            d.append(*parsed);
        }
        const Decimal &start = d.at(0);
        const Decimal &stop = d.at(1);
        valueSpec.m_kind = ValueSpec::Kind::Sequence;
        // The start alone decides the padding: 01:10:1 gives 01, 02 and so on to 10.
        valueSpec.m_width = start.width();
        const QString tooLarge =
            QStringLiteral("a number has too many digits (at most %1 significant)").arg(maxSignificantDigits);

        if (isCount) {
            bool ok = false;
            const qint64 n = countText.toLongLong(&ok);
            // toLongLong accepts a sign, so a plus is refused here and a minus falls to the next
            // test.
            if (!ok || countText.startsWith(u'+'))
                return fail(QStringLiteral("\"%1\" is not a whole number of values").arg(countText));
            if (n < 1)
                return fail(QStringLiteral("the number of values must be at least 1"));
            const int base = int(std::max(start.fraction.size(), stop.fraction.size()));
            // The fewest decimals that hold every value exactly, within six
            // more than the ends have; past that, values are rounded.
            int scale = base;
            // For 0:1/5 the span must divide by 4: 1 and 10 do not, 100 does, so scale 2 gives
            // steps of 0.25. With n of 1 the loop stops at once, before a remainder by zero. A
            // search that finds nothing leaves scale at base + 7, which `exact` relies on.
            for (; scale <= base + 6; ++scale) {
                const auto a = scaled(start, scale);
                const auto b = scaled(stop, scale);
                if (!a || !b)
                    return fail(tooLarge);
                if (n == 1 || (*b - *a) % (n - 1) == 0)
                    break;
            }
            const bool exact = scale <= base + 6;
            scale = std::min(scale, base + 6);
            const auto a = scaled(start, scale);
            const auto b = scaled(stop, scale);
            if (!a || !b)
                return fail(tooLarge);
            valueSpec.m_scale = scale;
            valueSpec.m_start = *a;
            valueSpec.m_count = n;
            if (n == 1)
                valueSpec.m_step = 0;
            else if (exact)
                valueSpec.m_step = (*b - *a) / (n - 1);
            else {
                // Setting m_parts is what switches scaledAt from steps to dividing the span.
                valueSpec.m_span = *b - *a;
                valueSpec.m_parts = n - 1;
            }
            return valueSpec;
        }

        const Decimal &step = d.at(2);
        // The stop has no say in how values are printed, but counting needs its decimals too.
        // 0:0.95:0.3 prints with one decimal and counts at two: 95 / 30 + 1 = 4 values, 0.0 to
        // 0.9.
        const int scale = int(std::max(start.fraction.size(), step.fraction.size()));
        const int exactScale = int(std::max<qsizetype>(scale, stop.fraction.size()));
        const auto a = scaled(start, exactScale);
        const auto b = scaled(stop, exactScale);
        const auto s = scaled(step, exactScale);
        const auto a0 = scaled(start, scale);
        const auto s0 = scaled(step, scale);
        if (!a || !b || !s || !a0 || !s0)
            return fail(tooLarge);
        if (*s == 0)
            return fail(QStringLiteral("the step is zero"));
        const qint64 span = *b - *a;
        // Equal ends accept a step of either sign and give one value.
        if (span != 0 && (span < 0) != (*s < 0))
            return fail(QStringLiteral("the step points away from %1").arg(numbers.at(1).trimmed()));
        valueSpec.m_scale = scale;
        valueSpec.m_start = *a0;
        valueSpec.m_step = *s0;
        // Truncation drops a last partial step, so the stop is included only when a step lands on
        // it. 5:1:-2 gives -4 / -2 + 1 = 3 values: 5, 3, 1.
        valueSpec.m_count = span / *s + 1;
        return valueSpec;
    }

    const auto list = parseList(t, &why);
    if (!list)
        return fail(why);
    valueSpec.m_kind = ValueSpec::Kind::List;
    valueSpec.m_list = *list;
    return valueSpec;
}
