#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Sampled studies: random, Latin hypercube, Sobol and Halton points over the
// rows a study varies. The same seed gives the same values everywhere: the
// random numbers come from StudyRandom below, never from a library generator
// whose sequence may change between versions.

// Saltelli: groups of k + 2 loops for k rows, each from one point of a
// scrambled Sobol sequence of 2k dimensions (A its first k, B its last k):
// A, B, then A with row j taken from B, for j = 1 .. k.
enum class SampleMethod { None, Random, LatinHypercube, Sobol, Halton, Saltelli };

// The generator of every random choice a sampled study makes: xoshiro256**
// (Blackman and Vigna, 2018), its four state words the first four outputs of
// SplitMix64 started at seed XOR (stream * 0xD1B54A32D192ED03). Streams keep
// the rows and purposes of a study apart. below(n) rejects the lowest
// 2^64 mod n outputs, so every value below n is equally likely.
class StudyRandom
{
public:
    StudyRandom(quint64 seed, quint64 stream);
    quint64 next();
    quint64 below(quint64 n);
    // 53 random bits in [0, 1).
    double unit();

private:
    quint64 m_s[4];
};

// What one sampled row draws from: an interval LO:HI, an interval sampled
// evenly in its logarithm (log:LO:HI), or categories (a list or a range of
// values, each as likely). Values carry the decimals of LO and HI.
class SampleAxis
{
public:
    enum class Kind { Interval, Log, Categories };

    Kind kind() const { return m_kind; }
    // Distinct values it can print: one per step of the last decimal, or categories.
    qint64 printable() const;
    QString valueAt(qint64 offset) const;
    // The finest number of equal bins (a count, or for Sobol 2^level) whose
    // every bin holds a printable value; zero for categories.
    qint64 binsPrintable(qint64 bins) const;
    // Decimals LO and HI would need for `bins` bins to each hold a printable
    // value; nothing when the values would then have too many digits.
    std::optional<int> decimalsFor(qint64 bins) const;
    // Characters of its longest value.
    qsizetype longestText() const;
    // Offsets of the printable values inside bin k of `bins`: [first, last].
    std::pair<qint64, qint64> binRange(qint64 k, qint64 bins) const;
    // The printable value nearest to position u in [0, 1).
    qint64 offsetNear(double u) const;
    // Where offset lies in [0, 1], for the coverage figure.
    double position(qint64 offset) const;
    // Where a value written in a loop lies on the same scale (outside [0, 1]
    // when it lies outside the interval); nothing for a value the axis cannot hold.
    std::optional<double> positionOf(const QString &text) const;
    const QStringList &categories() const { return m_categories; }

private:
    friend std::optional<SampleAxis> parseSampleAxis(const QString &text, QString *error);
    // Offset at the lower edge of bin k of `bins`, rounded up to a printable value.
    qint64 edge(qint64 k, qint64 bins) const;

    Kind m_kind = Kind::Categories;
    QStringList m_categories;
    qint64 m_low = 0;  // LO times 10^scale
    qint64 m_span = 0; // (HI - LO) times 10^scale
    int m_scale = 0;
    int m_width = 0;
};

// "LO:HI", "log:LO:HI", or any values text a grid takes (then categories).
std::optional<SampleAxis> parseSampleAxis(const QString &text, QString *error = nullptr);

struct SampleDesign
{
    SampleMethod method = SampleMethod::None;
    qint64 count = 0; // points to draw
    quint64 seed = 1; // --seed
    qint64 start = 0; // points already drawn: an extended study goes on from there
};

inline constexpr int maxSobolRows = 3667;
inline constexpr int maxHaltonRows = 1000;

// Why the design cannot be drawn over these rows, or nothing. The row labels
// and texts name the row at fault.
std::optional<QString> sampleRefusal(const SampleDesign &design, const QList<SampleAxis> &axes,
                                     const QStringList &labels, const QStringList &texts);

// Points start .. start + count - 1 (the first `limit` of them when limit is
// not negative), each as the offsets of its values on the axes.
QList<QList<qint64>> samplePoints(const SampleDesign &design, const QList<SampleAxis> &axes,
                                  qint64 limit = -1);

// Point `index` of the plain Sobol sequence (point 0 is the origin), as 32-bit
// fractions, one per dimension. The sequence is Boost.Random's, from the
// published direction numbers.
QList<quint32> sobolPoint(qint64 index, int dimensions);

// Centred L2 discrepancy (Hickernell, 1998) of points in [0, 1]^d, and what
// it is on average for as many independent uniform points: the root of
// ((5/4)^d - (13/12)^d) / n.
double centredDiscrepancy(const QList<QList<double>> &points);
double randomDiscrepancy(qint64 points, int dimensions);

// The relative discrepancy shown for a sampled study: its discrepancy scaled
// by that of random points (1 is as uneven as random points, lower is more even).
// At most this many points are measured, the first ones, and fewer for many
// rows: the figure costs points squared times rows.
inline constexpr int coveragePoints = 4096;
qint64 coverageSample(qint64 points, int dimensions);
// total: the points of the study, of which `points` are the first.
QString coverageText(const QList<QList<qint64>> &points, const QList<SampleAxis> &axes, qint64 total = 0);
