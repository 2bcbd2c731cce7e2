/*
 * Turns the jobs run so far into the next loops worth running. historyOf sorts jobs into done,
 * failed and pending positions, proposeLoops picks new points from them as axis offsets, and
 * loopsWithProposals writes those offsets back as table text. Inside proposeLoops the model's
 * parameters are fitted once, on real values alone; after that the model only gains believed
 * points. Three things have to move together for each point chosen: the model, the best value in
 * Acquisition and the set of taken loops. The response is negated when maximising, so the model
 * and the search below it always look for a minimum.
 */
#include "results/optimiser.h"

#include "results/jobtable.h"
#include "study/study.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <nlopt.h>

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double sqrt5 = 2.2360679774997896964;
// Bounds of the fitted hyperparameters, for inputs in [0, 1] and a
// standardised response: lengths from a hundredth of an axis (a response
// that rough cannot be modelled from a few dozen loops anyway) to twenty
// axes (a row that does not matter), and a small noise floor so that
// deterministic responses are interpolated but the fit stays well conditioned.
constexpr double minLogLength = -3.9; // 0.02
constexpr double maxLogLength = 3.0;  // 20
// The signal variance may run from about 0.05 to 20 times the variance of the standardised
// response, which is 1.
constexpr double minLogSignal = -3.0;
constexpr double maxLogSignal = 3.0;
constexpr double minLogNoise = -13.8; // 1e-6
constexpr double maxLogNoise = -2.3;  // 0.1

double matern52(double r)
{
    const double s = sqrt5 * r;
    return (1.0 + s + s * s / 3.0) * std::exp(-s);
}

// Parameters: log length per axis, then log signal variance, log noise variance.
class GaussianProcess
{
public:
    // Takes one row of x per loop and one column per axis. Nothing is factored here, so
    // setParameters has to succeed before logLikelihood, predict or believe can be used.
    GaussianProcess(MatrixXd x, VectorXd y)
        : m_x(std::move(x))
        , m_y(std::move(y))
    {}

    int dimensions() const { return int(m_x.cols()); }

    // Factors the covariance; false when it cannot be factored even with jitter.
    bool setParameters(const std::vector<double> &p)
    {
        // p holds d + 2 logarithms. With two axes, p[0] and p[1] are the lengths, p[2] the signal
        // and p[3] the noise.
        const int d = dimensions();
        m_invLength.resize(d);
        for (int j = 0; j < d; ++j)
            m_invLength[j] = std::exp(-p[size_t(j)]);
        m_signal = std::exp(p[size_t(d)]);
        m_noise = std::exp(p[size_t(d) + 1]);
        return factor();
    }

    // Rebuilds the covariance from all points and refreshes the factor, the mean and m_alpha in
    // one go, because predict and logLikelihood combine all three. It has to run after any change
    // to the points or the parameters.
    bool factor()
    {
        const Eigen::Index n = m_x.rows();
        MatrixXd k(n, n);
        for (Eigen::Index a = 0; a < n; ++a) {
            // The noise goes on the diagonal only: it belongs to a single evaluation and is not
            // shared between two loops, even at the same position.
            k(a, a) = m_signal + m_noise;
            for (Eigen::Index b = 0; b < a; ++b)
                k(a, b) = k(b, a) = covariance(m_x.row(a), m_x.row(b));
        }
        // The first attempt uses the matrix as it is. Each failure then adds a hundred times more
        // to the diagonal than the one before, from 1e-10 to 1e-2 of the signal by the sixth
        // attempt, so the model is disturbed no more than the factoring needs.
        double jitter = 1e-10 * m_signal;
        for (int attempt = 0; attempt < 6; ++attempt) {
            m_llt.compute(k);
            if (m_llt.info() == Eigen::Success) {
                // The constant mean by generalised least squares (ordinary
                // kriging): far from the loops the model expects what the
                // data say is typical, not an arbitrary zero.
                const VectorXd ones = m_llt.solve(VectorXd::Ones(m_y.size()));
                m_mean = ones.sum() > 0 ? ones.dot(m_y) / ones.sum() : 0.0;
                // Kept so that the mean at a new point costs one dot product instead of a solve.
                m_alpha = m_llt.solve((m_y.array() - m_mean).matrix());
                return true;
            }
            k.diagonal().array() += jitter;
            jitter *= 100;
        }
        return false;
    }

    // Log marginal likelihood of the response under the current parameters.
    double logLikelihood() const
    {
        // Only the diagonal of the packed factor is read. The covariance is L times its transpose,
        // so its log determinant is twice the sum of the logs of L's diagonal, which cannot
        // overflow as the determinant itself could.
        const MatrixXd &l = m_llt.matrixLLT();
        const double logDet = 2.0 * l.diagonal().array().log().sum();
        return -0.5 * (m_y.array() - m_mean).matrix().dot(m_alpha) - 0.5 * logDet -
               0.5 * double(m_y.size()) * std::log(2 * std::numbers::pi);
    }

    // The mean is the constant mean plus a weighted sum of the deviations seen; the variance is
    // the signal less what the known points explain. Noise is left out, so sd is the doubt about
    // the response itself, not the scatter of one more run. The floor keeps sd above zero, because
    // callers take its logarithm and divide by it.
    template <typename Row> void predict(const Row &x, double *mean, double *sd) const
    {
        const Eigen::Index n = m_x.rows();
        VectorXd ks(n);
        for (Eigen::Index a = 0; a < n; ++a)
            ks[a] = covariance(m_x.row(a), x);
        *mean = m_mean + ks.dot(m_alpha);
        const VectorXd v = m_llt.matrixL().solve(ks);
        *sd = std::sqrt(std::max(m_signal - v.squaredNorm(), 1e-12 * m_signal));
    }

    // Adds a point believed to have the value `y` and refactors, keeping the parameters.
    bool believe(const VectorXd &x, double y)
    {
        // The conservative form keeps the rows already there; a plain resize would lose them.
        m_x.conservativeResize(m_x.rows() + 1, Eigen::NoChange);
        m_x.row(m_x.rows() - 1) = x.transpose();
        m_y.conservativeResize(m_y.size() + 1);
        m_y[m_y.size() - 1] = y;
        return factor();
    }

    // Reads the last response held, which is a belief only once believe has been called; before
    // that it is the last real value.
    double lastBelief() const { return m_y[m_y.size() - 1]; }

private:
    // Distance with each axis divided by its own length. A difference of 0.3 on an axis of length
    // 0.3 adds 1 to r2, while on an axis of length 20 even a full step from 0 to 1 adds only
    // 0.0025, which is how a row stops mattering.
    template <typename A, typename B> double covariance(const A &a, const B &b) const
    {
        double r2 = 0;
        for (int j = 0; j < dimensions(); ++j) {
            const double t = (a[j] - b[j]) * m_invLength[j];
            r2 += t * t;
        }
        return m_signal * matern52(std::sqrt(r2));
    }

    // Row a of m_x and entry a of m_y describe the same loop, so both grow together in believe.
    MatrixXd m_x;
    VectorXd m_y;
    // One over each length, so that covariance multiplies in its inner loop instead of dividing.
    VectorXd m_invLength;
    double m_signal = 1;
    double m_noise = 1e-6;
    Eigen::LLT<MatrixXd> m_llt;
    VectorXd m_alpha;
    double m_mean = 0;
};

// NLopt minimises, so the likelihood is returned with its sign turned. The gradient argument is
// ignored because BOBYQA needs none. Each call leaves its trial parameters in the model.
double objectiveLikelihood(unsigned n, const double *x, double *, void *data)
{
    auto *gp = static_cast<GaussianProcess *>(data);
    // A large finite number marks a point that cannot be factored as very bad, so the search turns
    // away without meeting an infinity or NaN.
    if (!gp->setParameters(std::vector<double>(x, x + n)))
        return 1e300;
    const double value = -gp->logLikelihood();
    return std::isfinite(value) ? value : 1e300;
}

// Maximum likelihood from a few starts: the usual guess and random points.
std::vector<double> fitParameters(GaussianProcess &gp, StudyRandom &random)
{
    const int d = gp.dimensions();
    const unsigned n = unsigned(d + 2);
    std::vector<double> low(n), high(n);
    for (int j = 0; j < d; ++j) {
        low[size_t(j)] = minLogLength;
        high[size_t(j)] = maxLogLength;
    }
    low[size_t(d)] = minLogSignal;
    high[size_t(d)] = maxLogSignal;
    low[size_t(d) + 1] = minLogNoise;
    high[size_t(d) + 1] = maxLogNoise;

    std::vector<double> best(n);
    double bestValue = std::numeric_limits<double>::infinity();
    constexpr int starts = 3;
    for (int s = 0; s < starts; ++s) {
        std::vector<double> x(n);
        for (unsigned i = 0; i < n; ++i)
            x[i] = s == 0 ? 0.0 : low[i] + (high[i] - low[i]) * random.unit();
        // The first start has lengths of 0.3 and noise of 1e-4. The signal stays at logarithm 0, a
        // variance of 1, which is what a standardised response has.
        if (s == 0) {
            for (int j = 0; j < d; ++j)
                x[size_t(j)] = std::log(0.3);
            x[size_t(d) + 1] = std::log(1e-4);
        }
        nlopt_opt opt = nlopt_create(NLOPT_LN_BOBYQA, n);
        nlopt_set_lower_bounds(opt, low.data());
        nlopt_set_upper_bounds(opt, high.data());
        nlopt_set_min_objective(opt, objectiveLikelihood, &gp);
        // The parameters are logarithms, so this tolerance means about a tenth of a per cent of a
        // length or variance.
        nlopt_set_xtol_abs1(opt, 1e-3);
        nlopt_set_maxeval(opt, 30 * int(n));
        double value = 0;
        const nlopt_result result = nlopt_optimize(opt, x.data(), &value);
        nlopt_destroy(opt);
        // Positive results include running out of evaluations, so a search cut short still counts
        // when its value is the lowest.
        if (result > 0 && value < bestValue) {
            bestValue = value;
            best = x;
        }
    }
    if (!std::isfinite(bestValue)) {
        for (int j = 0; j < d; ++j)
            best[size_t(j)] = std::log(0.3);
        best[size_t(d) + 1] = std::log(1e-4);
    }
    // The searches leave the model at whatever they tried last, so the best parameters have to be
    // set again before anyone predicts.
    gp.setParameters(best);
    return best;
}

// log(phi(z) + z Phi(z)), exact where it can be computed directly and from
// the asymptotic series of Mills' ratio far in the lower tail, where the sum
// cancels: the logarithm keeps the search moving where the improvement
// itself would underflow to zero.
double logImprovementFactor(double z)
{
    constexpr double logRoot2Pi = 0.91893853320467274178;
    // At z = 0 this branch gives log(0.3989), about -0.92. The lower tail is taken from erfc
    // directly, which keeps its digits where one minus a value near 1 would lose them.
    if (z > -6.0) {
        const double phi = std::exp(-0.5 * z * z) / std::sqrt(2 * std::numbers::pi);
        const double cdf = 0.5 * std::erfc(-z / std::numbers::sqrt2);
        return std::log(std::max(phi + z * cdf, 1e-300));
    }
    // At z = -10, t2 is 0.01 and the series about 0.009714, so the result is -50 - 0.919 - 4.634,
    // about -55.55.
    const double t2 = 1.0 / (z * z);
    const double series = t2 * (1 - 3 * t2 * (1 - 5 * t2 * (1 - 7 * t2)));
    return -0.5 * z * z - logRoot2Pi + std::log(series);
}

// Handed to NLopt as its data pointer. It points at the model rather than copying it, so a point
// believed later is seen at once, but best has to be lowered by hand.
struct Acquisition
{
    const GaussianProcess *gp = nullptr;
    double best = 0; // lowest standardised value, with believed points
};

// A low mean and a large doubt both raise the score. With best -1, mean -0.5 and sd 0.5, z is -1
// and the factor 0.0833, so the expected improvement is 0.0417 and its logarithm about -3.18.
double logExpectedImprovement(const Acquisition &a, const double *x)
{
    double mean = 0, sd = 0;
    a.gp->predict(Eigen::Map<const VectorXd>(x, a.gp->dimensions()), &mean, &sd);
    return std::log(sd) + logImprovementFactor((a.best - mean) / sd);
}

double objectiveImprovement(unsigned, const double *x, double *, void *data)
{
    const double value = logExpectedImprovement(*static_cast<const Acquisition *>(data), x);
    return std::isfinite(value) ? value : -1e300;
}

using Offsets = QList<qint64>;

Offsets offsetsNear(const QList<SampleAxis> &axes, const double *x)
{
    Offsets offsets;
    offsets.reserve(axes.size());
    for (qsizetype j = 0; j < axes.size(); ++j)
        offsets.append(axes.at(j).offsetNear(std::clamp(x[j], 0.0, 1.0)));
    return offsets;
}

// The way back from offsets to positions. The result can differ from the point that led to the
// offsets, since an axis holds only certain values.
VectorXd positionsOf(const QList<SampleAxis> &axes, const Offsets &offsets)
{
    VectorXd x(axes.size());
    for (qsizetype j = 0; j < axes.size(); ++j)
        x[j] = axes.at(j).position(offsets.at(j));
    return x;
}

// The loop a position stands for, when every value lies on its axis.
std::optional<Offsets> takenOffsets(const QList<SampleAxis> &axes, const QList<double> &position)
{
    Offsets offsets;
    for (qsizetype j = 0; j < axes.size(); ++j) {
        // A missing value reads as -1, which the range test below turns into nothing.
        const double u = position.value(j, -1);
        if (u < -1e-9 || u > 1 + 1e-9)
            return std::nullopt;
        const qint64 o = axes.at(j).offsetNear(std::clamp(u, 0.0, 1.0));
        // The nearest value must be the position itself, give or take rounding. On an axis with
        // positions 0, 0.5 and 1, a position of 0.4 matches no loop there and yields nothing.
        if (std::abs(axes.at(j).position(o) - u) > 1e-6)
            return std::nullopt;
        offsets.append(o);
    }
    return offsets;
}

// Held as a long double because the product soon passes a 64-bit integer: three axes of ten
// million values make 1e21 points.
long double pointCount(const QList<SampleAxis> &axes)
{
    long double count = 1;
    for (const SampleAxis &axis : axes)
        count *= (long double)axis.printable();
    return count;
}

} // namespace

std::optional<QList<double>> loopPositions(const QList<SampleAxis> &axes, const QStringList &values)
{
    if (values.size() != axes.size())
        return std::nullopt;
    QList<double> position;
    for (qsizetype j = 0; j < axes.size(); ++j) {
        const auto u = axes.at(j).positionOf(values.at(j));
        if (!u)
            return std::nullopt;
        position.append(*u);
    }
    return position;
}

// Minimising 3, nothing, 1, 2 gives 3, 3, 1, 1. Entries before the first finite value stay empty,
// and a NaN or infinity is passed over like a failure.
QList<std::optional<double>> bestSoFar(const QList<std::optional<double>> &values, bool maximise)
{
    QList<std::optional<double>> out;
    std::optional<double> best;
    for (const auto &v : values) {
        if (v && std::isfinite(*v) && (!best || (maximise ? *v > *best : *v < *best)))
            best = v;
        out.append(best);
    }
    return out;
}

Proposals proposeLoops(const ProposalRequest &request)
{
    Proposals out;
    const QList<SampleAxis> &axes = request.axes;
    const OptimiseHistory &h = request.history;
    const int d = int(axes.size());
    if (d == 0) {
        out.error = QStringLiteral(
            "Nothing is varied: the optimiser needs at least one row with an interval or a list.");
        return out;
    }
    // Finite values only: a value that is not a number says as little as a failure.
    std::vector<qsizetype> usable;
    for (qsizetype i = 0; i < h.done.size() && i < h.values.size(); ++i)
        if (std::isfinite(h.values.at(i)) && h.done.at(i).size() == d)
            usable.push_back(i);
    if (usable.empty()) {
        out.error = QStringLiteral("No job gave a value of the response: nothing to propose from.");
        return out;
    }

    // Loops are compared by their offsets, which are integers, so rounding in a position cannot
    // make a known loop look new.
    QSet<Offsets> taken;
    auto take = [&](const QList<QList<double>> &positions) {
        for (const auto &p : positions)
            if (const auto o = takenOffsets(axes, p))
                taken.insert(*o);
    };
    // Includes done loops whose value was not finite: the fit leaves them out, yet they must not
    // be proposed again.
    take(h.done);
    take(h.failed);
    take(h.pending);

    const Eigen::Index n = Eigen::Index(usable.size());
    MatrixXd x(n, d);
    VectorXd y(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const qsizetype at = usable[size_t(i)];
        for (int j = 0; j < d; ++j)
            x(i, j) = h.done.at(at).at(j);
        y[i] = request.maximise ? -h.values.at(at) : h.values.at(at);
    }
    // Standardising is blind to scale; dividing first keeps values near the
    // largest a double holds from overflowing in the sums.
    if (const double largest = y.cwiseAbs().maxCoeff(); largest > 1.0)
        y /= largest;
    // Values 2, 4 and 6 are first divided by 6 and then become -1, 0 and 1. A single value or
    // equal values have no spread, so they are divided by 1 and all become 0.
    const double mean = y.mean();
    const double spread = n > 1 ? std::sqrt((y.array() - mean).square().sum() / double(n - 1)) : 0.0;
    y = (y.array() - mean) / (spread > 0 && std::isfinite(spread) ? spread : 1.0);

    StudyRandom random(request.seed, 0x6f7074696d697365ull + quint64(h.done.size() + h.failed.size()));
    // The model gets its own copies. It will grow with believed points, while x and y keep the
    // real evaluations for the local steps further down.
    GaussianProcess gp(x, y);
    fitParameters(gp, random);

    Acquisition acq{&gp, y.minCoeff()};
    // Loops that are running or failed are believed to give what the model
    // predicts there: the next points move away from them without their
    // values, real or made up, entering the fit.
    auto believe = [&](const QList<double> &position) {
        if (position.size() != d)
            return;
        VectorXd p(d);
        for (int j = 0; j < d; ++j)
            p[j] = std::clamp(position.at(j), 0.0, 1.0);
        double m = 0, s = 0;
        gp.predict(p, &m, &s);
        // Believing the prediction itself leaves the mean much as it was but shrinks the doubt
        // nearby, and with it the expected improvement.
        gp.believe(p, m);
    };
    // Pending loops may lower the value to beat, since they can still deliver it. The failed ones
    // below only add their points to the model.
    for (const auto &p : h.pending) {
        believe(p);
        if (p.size() == d)
            acq.best = std::min(acq.best, gp.lastBelief());
    }
    for (const auto &p : h.failed)
        believe(p);

    // With 12 possible loops, 10 taken and 4 wanted, 2 are possible. The comparison is made before
    // the conversion, as room can be too large for a qint64.
    const long double room = pointCount(axes) - (long double)taken.size();
    const qint64 wanted = std::max<qint64>(0, request.count);
    const qint64 possible = room <= 0 ? 0 : (room < (long double)wanted ? qint64(room) : wanted);

    // One axis gets 1000 random points, four get 2000, and ten or more get 5000.
    const int candidates = std::clamp(500 * d, 1000, 5000);
    constexpr int localStarts = 8;
    std::vector<double> lo(static_cast<size_t>(d), 0.0), hi(static_cast<size_t>(d), 1.0);
    while (out.points.size() < possible) {
        // Random points and small steps around the best loops, the best of
        // them then polished; the first polished point whose loop is new wins.
        std::vector<std::pair<double, std::vector<double>>> pool;
        pool.reserve(size_t(candidates) + size_t(n) * 4);
        std::vector<double> p(static_cast<size_t>(d));
        auto consider = [&](const std::vector<double> &point) {
            const double value = logExpectedImprovement(acq, point.data());
            // A NaN has no place in an ordering and would break the sorts below, so it ranks last.
            pool.emplace_back(std::isnan(value) ? -std::numeric_limits<double>::infinity() : value, point);
        };
        for (int c = 0; c < candidates; ++c) {
            for (int j = 0; j < d; ++j)
                p[size_t(j)] = random.unit();
            consider(p);
        }
        std::vector<Eigen::Index> order(static_cast<size_t>(n));
        for (Eigen::Index i = 0; i < n; ++i)
            order[size_t(i)] = i;
        // Ranks the real evaluations, lowest first; believed points are not in y and so never
        // serve as centres.
        std::sort(order.begin(), order.end(), [&](Eigen::Index a, Eigen::Index b) { return y[a] < y[b]; });
        for (size_t r = 0; r < std::min<size_t>(order.size(), 5); ++r) {
            for (int k = 0; k < 20; ++k) {
                // Ten fine steps and ten wider ones around each of up to five loops, as fractions
                // of an axis: at most 100 points.
                const double step = k < 10 ? 0.02 : 0.1;
                for (int j = 0; j < d; ++j) {
                    const double g = std::sqrt(-2 * std::log(1 - random.unit())) *
                                     std::cos(2 * std::numbers::pi * random.unit());
                    p[size_t(j)] = std::clamp(x(order[r], j) + step * g, 0.0, 1.0);
                }
                consider(p);
            }
        }
        // Starts from both the open space and the best loops' surroundings,
        // so that a far region is polished even when the near one scores higher.
        auto higher = [](const auto &a, const auto &b) { return a.first > b.first; };
        // Relies on the random points having been added before the local ones; a change in that
        // order would mix the two groups.
        const auto split = pool.begin() + candidates;
        const size_t half = size_t(localStarts) / 2;
        std::partial_sort(pool.begin(), pool.begin() + std::min<ptrdiff_t>(half, candidates), split, higher);
        std::partial_sort(split, split + std::min<ptrdiff_t>(half, pool.end() - split), pool.end(), higher);
        std::vector<size_t> starts;
        for (size_t s = 0; s < half; ++s) {
            starts.push_back(s);
            if (size_t(candidates) + s < pool.size())
                starts.push_back(size_t(candidates) + s);
        }
        std::vector<std::pair<double, std::vector<double>>> polished;
        for (const size_t s : starts) {
            // NLopt overwrites its start, and the pool entry is still needed as a fallback.
            std::vector<double> start = pool[s].second;
            nlopt_opt opt = nlopt_create(NLOPT_LN_BOBYQA, unsigned(d));
            nlopt_set_lower_bounds(opt, lo.data());
            nlopt_set_upper_bounds(opt, hi.data());
            nlopt_set_max_objective(opt, objectiveImprovement, &acq);
            nlopt_set_xtol_abs1(opt, 1e-5);
            nlopt_set_maxeval(opt, 40 * d + 40);
            double value = pool[s].first;
            const nlopt_result result = nlopt_optimize(opt, start.data(), &value);
            nlopt_destroy(opt);
            if (result > 0 || result == NLOPT_MAXEVAL_REACHED)
                polished.emplace_back(value, start);
        }
        std::sort(polished.begin(), polished.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        // The raw candidates follow the polished ones without another sort, so they count only
        // when each polished point falls on a taken loop.
        polished.insert(polished.end(), pool.begin(), pool.end());
        std::optional<Offsets> chosen;
        for (const auto &[value, point] : polished) {
            const Offsets o = offsetsNear(axes, point.data());
            if (!taken.contains(o)) {
                chosen = o;
                break;
            }
        }
        // Every candidate fell on a loop there is: on a small set of values, take any new one.
        for (int tries = 0; !chosen && tries < 100000; ++tries) {
            for (int j = 0; j < d; ++j)
                p[size_t(j)] = random.unit();
            const Offsets o = offsetsNear(axes, p.data());
            if (!taken.contains(o))
                chosen = o;
        }
        if (!chosen)
            break;
        // The next pass must neither pick this loop nor score it as unexplored, hence the entry
        // here and the belief below, placed at the position the axes can really hold rather than
        // at the polished point.
        taken.insert(*chosen);
        out.points.append(*chosen);
        const VectorXd at = positionsOf(axes, *chosen);
        double m = 0, s = 0;
        gp.predict(at, &m, &s);
        gp.believe(at, m);
        acq.best = std::min(acq.best, m);
    }
    // The message can come along with points, when there are some but fewer than wanted.
    if (out.points.size() < wanted)
        out.error = out.points.isEmpty()
                        ? QStringLiteral("Every loop the rows can make has been run: nothing new to propose.")
                        : QStringLiteral("Only %1 new loops are left to propose.").arg(out.points.size());
    return out;
}

OptimiseHistory historyOf(const JobTable &table, int response, const QList<QStringList> &loops,
                          const OptimisedRows &optimised)
{
    OptimiseHistory history;
    for (const JobRow &job : table.jobs) {
        // Jobs count loops from 1, the list from 0.
        const QStringList loop = loops.value(job.loop - 1);
        QStringList values;
        for (const int row : optimised.rows)
            values.append(loop.value(row));
        const auto position = loopPositions(optimised.axes, values);
        if (!position)
            continue;
        const ResponseValue value = job.responses.value(response);
        if (job.state == JobState::Done && value.value && std::isfinite(*value.value)) {
            history.done.append(*position);
            history.values.append(*value.value);
        } else if (job.state == JobState::Done || job.state == JobState::Failed) {
            history.failed.append(*position);
        } else {
            history.pending.append(*position);
        }
    }
    return history;
}

QList<QStringList> loopsWithProposals(const QList<QStringList> &loops, const OptimisedRows &optimised,
                                      const QList<QList<qint64>> &points)
{
    QList<QStringList> out = loops;
    for (const auto &point : points) {
        // Copies the last loop of the original table, not the proposal before it, so rows that are
        // not optimised stay the same throughout the batch.
        QStringList loop = loops.isEmpty() ? QStringList() : loops.constLast();
        for (qsizetype j = 0; j < optimised.rows.size() && j < point.size(); ++j) {
            const int row = optimised.rows.at(j);
            while (loop.size() <= row)
                loop.append(QString());
            loop[row] = optimised.axes.at(j).valueAt(point.at(j));
        }
        for (qsizetype j = 0; j < optimised.setRows.size() && j < optimised.setTexts.size(); ++j) {
            const int row = optimised.setRows.at(j);
            while (loop.size() <= row)
                loop.append(QString());
            // The loop is not appended yet, so its number is the size plus one: after 7 loops the
            // first proposal is 8, the next 9.
            loop[row] = withLoopNumbers(optimised.setTexts.at(j), out.size() + 1);
        }
        out.append(loop);
    }
    return out;
}
