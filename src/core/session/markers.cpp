#include "session/markers.h"

#include <QList>

#include <deque>
#include <queue>
#include <vector>

QString valueMarker(int rank)
{
    return u'~' + QString::number(rank) + u'~';
}

int markerRank(qint64 length, QChar first, bool allDigits, qint64 value, int count)
{
    if (length < 1 || length > maxMarkerDigits || !allDigits || first == u'0' || value < 1 || value > count)
        return 0;
    return int(value);
}

int markerRank(QStringView digits, int count)
{
    qint64 value = 0;
    bool allDigits = true;
    for (qsizetype i = 0; i < digits.size() && allDigits; ++i) {
        const QChar c = digits.at(i);
        allDigits = c >= u'0' && c <= u'9';
        if (allDigits && i < maxMarkerDigits)
            value = value * 10 + (c.unicode() - u'0');
    }
    return markerRank(digits.size(), digits.isEmpty() ? QChar() : digits.at(0), allDigits, value, count);
}

MarkerMatch markerAt(QStringView text, qsizetype at, int count)
{
    if (at < 0 || at >= text.size() || text.at(at) != u'~')
        return {};
    // Past maxMarkerDigits the answer is no; the scan need not go further.
    qsizetype close = at + 1;
    while (close < text.size() && close - at <= maxMarkerDigits + 1 && text.at(close) != u'~')
        ++close;
    if (close >= text.size() || text.at(close) != u'~')
        return {};
    const int rank = markerRank(text.sliced(at + 1, close - at - 1), count);
    return rank > 0 ? MarkerMatch{rank, close + 1} : MarkerMatch{};
}

bool holdsMarker(QStringView text, int count)
{
    for (qsizetype i = text.indexOf(u'~'); i >= 0; i = text.indexOf(u'~', i + 1))
        if (markerAt(text, i, count).rank > 0)
            return true;
    return false;
}

namespace {

// Replacing markers in turn, on a list of the text's "~" with, for each, a
// summary of the text up to the next "~": whether it reads as a marker rank.
// Only the summaries next to a replacement change, so each rank costs what it
// replaces, and a rank with nothing to replace costs nothing.
class MarkerFiller
{
public:
    MarkerFiller(const QString &text, int count, const std::function<QString(int)> &replacement)
        : m_count(count)
        , m_replacement(replacement)
        , m_length(text.size())
        , m_brought(text.size())
    {
        m_nodes.push_back(Node{}); // head: the text before the first "~"
        m_nodes.push_back(Node{}); // tail: after the last one
        m_nodes[Head].next = Tail;
        m_nodes[Tail].prev = Head;
        int last = Head;
        const QStringView view(text);
        qsizetype start = 0;
        for (qsizetype i = 0; i <= view.size(); ++i) {
            if (i < view.size() && view.at(i) != u'~')
                continue;
            m_nodes[last].gap = gapOf(view.sliced(start, i - start));
            if (i == view.size())
                break;
            last = insertAfter(last);
            start = i + 1;
        }
        for (int node = m_nodes[Head].next; node != Tail; node = m_nodes[node].next)
            offer(node, 0);
    }

    QString run(bool *capped)
    {
        while (!m_queue.empty()) {
            const int rank = m_queue.top().first;
            if (!step(rank)) {
                if (capped)
                    *capped = true;
                break;
            }
        }
        QString out;
        out.reserve(m_length);
        appendGap(out, m_nodes[Head].gap);
        for (int node = m_nodes[Head].next; node != Tail; node = m_nodes[node].next) {
            out += u'~';
            appendGap(out, m_nodes[node].gap);
        }
        return out;
    }

private:
    static constexpr int Head = 0;
    static constexpr int Tail = 1;
    static constexpr qint64 growthLimit = 4;
    static constexpr qint64 growthAllowance = 64 * 1024;

    struct Gap
    {
        qint64 length = 0;
        qint64 value = 0; // its number while all digits and at most 10 long
        int head = -1;    // pieces
        int tail = -1;
        char16_t first = 0;
        bool digits = true;
    };
    struct Node
    {
        int prev = -1;
        int next = -1;
        int mark = 0; // the rank whose step found this node starting a marker
        bool alive = true;
        Gap gap; // the text from this "~" up to the next
    };
    struct Piece
    {
        QStringView text;
        int next = -1;
    };
    // What a replacement brings, cut at its "~".
    struct Cut
    {
        QString text;
        QList<QStringView> segments;
    };

    Gap gapOf(QStringView text)
    {
        Gap gap;
        if (text.isEmpty())
            return gap;
        gap.length = text.size();
        gap.first = text.at(0).unicode();
        for (const QChar c : text) {
            if (c < u'0' || c > u'9') {
                gap.digits = false;
                break;
            }
        }
        if (gap.digits && gap.length <= maxMarkerDigits)
            gap.value = text.toLongLong();
        gap.head = gap.tail = int(m_pieces.size());
        m_pieces.push_back(Piece{text, -1});
        return gap;
    }

    static qint64 power10(qint64 n)
    {
        qint64 p = 1;
        while (n-- > 0)
            p *= 10;
        return p;
    }

    Gap join(const Gap &a, const Gap &b)
    {
        if (a.length == 0)
            return b;
        if (b.length == 0)
            return a;
        Gap gap;
        gap.length = a.length + b.length;
        gap.first = a.first;
        gap.digits = a.digits && b.digits;
        if (gap.digits && gap.length <= maxMarkerDigits)
            gap.value = a.value * power10(b.length) + b.value;
        m_pieces[a.tail].next = b.head;
        gap.head = a.head;
        gap.tail = b.tail;
        return gap;
    }

    // The rank a "~" starts a marker of, or 0: a marker's digits up to another "~".
    int rankAt(int node) const
    {
        const Node &n = m_nodes[node];
        if (node == Head || n.next == Tail)
            return 0;
        const Gap &g = n.gap;
        return markerRank(g.length, QChar(g.first), g.digits, g.value, m_count);
    }

    // Markers of ranks already done are never looked for again.
    void offer(int node, int done)
    {
        const int rank = rankAt(node);
        if (rank > done)
            m_queue.push({rank, node});
    }

    int insertAfter(int node)
    {
        const int created = int(m_nodes.size());
        Node n;
        n.prev = node;
        n.next = m_nodes[node].next;
        m_nodes.push_back(n);
        m_nodes[n.next].prev = created;
        m_nodes[node].next = created;
        return created;
    }

    bool step(int rank)
    {
        // Where the text before this step holds "~rank~", left to right; a
        // marker that shares its "~" with the one before it is no match.
        QList<int> found;
        while (!m_queue.empty() && m_queue.top().first == rank) {
            const int node = m_queue.top().second;
            m_queue.pop();
            if (m_nodes[node].alive && m_nodes[node].mark != rank && rankAt(node) == rank) {
                m_nodes[node].mark = rank;
                found.append(node);
            }
        }
        QList<int> chosen;
        for (const int node : found) {
            if (m_nodes[m_nodes[node].prev].mark == rank)
                continue;
            bool take = true;
            for (int n = node; n != Tail && m_nodes[n].mark == rank; n = m_nodes[n].next) {
                if (take)
                    chosen.append(n);
                take = !take;
            }
        }
        if (chosen.isEmpty())
            return true;

        Cut cut;
        cut.text = m_replacement(rank);
        cut.segments = QStringView(cut.text).split(u'~');
        const qint64 markerLength = m_nodes[chosen.constFirst()].gap.length + 2;
        const qint64 growth = qint64(chosen.size()) * (cut.text.size() - markerLength);
        m_brought += cut.text.size();
        if (m_length + growth > growthLimit * m_brought + growthAllowance)
            return false;
        m_length += growth;
        m_cuts.push_back(std::move(cut));
        const Cut &kept = m_cuts.back();
        for (const int node : chosen)
            replace(node, kept, rank);
        return true;
    }

    void replace(int a, const Cut &cut, int rank)
    {
        const int b = m_nodes[a].next;
        const int w = m_nodes[a].prev;
        const int z = m_nodes[b].next;
        m_nodes[a].alive = m_nodes[b].alive = false;
        m_nodes[w].next = z;
        m_nodes[z].prev = w;
        const Gap after = m_nodes[b].gap;

        const qsizetype last = cut.segments.size() - 1;
        if (last == 0) {
            m_nodes[w].gap = join(join(m_nodes[w].gap, gapOf(cut.segments.at(0))), after);
            offer(w, rank);
            return;
        }
        m_nodes[w].gap = join(m_nodes[w].gap, gapOf(cut.segments.at(0)));
        int node = w;
        for (qsizetype i = 1; i <= last; ++i) {
            node = insertAfter(node);
            m_nodes[node].gap = i < last ? gapOf(cut.segments.at(i)) : join(gapOf(cut.segments.at(i)), after);
        }
        // Offered once linked: whether a "~" starts a marker depends on the next.
        for (int n = w; n != m_nodes[node].next; n = m_nodes[n].next)
            offer(n, rank);
    }

    void appendGap(QString &out, const Gap &gap) const
    {
        for (int p = gap.head; p >= 0; p = m_pieces[p].next) {
            out += m_pieces[p].text;
            if (p == gap.tail)
                break;
        }
    }

    const int m_count;
    const std::function<QString(int)> &m_replacement;
    qint64 m_length;
    qint64 m_brought; // the text and every replacement used so far
    std::vector<Node> m_nodes;
    std::vector<Piece> m_pieces;
    std::deque<Cut> m_cuts; // pieces point into these: they must not move
    std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>> m_queue;
};

} // namespace

QString replaceMarkersInTurn(const QString &text, int count,
                             const std::function<QString(int rank)> &replacement, bool *capped)
{
    if (count < 1 || !holdsMarker(text, count))
        return text;
    return MarkerFiller(text, count, replacement).run(capped);
}
