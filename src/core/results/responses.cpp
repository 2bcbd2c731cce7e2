/*
 * Turns the text of a result file into one number, or into a curve of x and y, by a rule that is
 * itself written as text. parseResponse splits NAME=SOURCE[:RULE], responseOf checks the parts and
 * parseResponseRule reads the rule; responseText and responseRuleText write them back.
 * evaluateResponse scans for loose numbers or matches a pattern, and for a column rule takes the
 * lists from evaluateResponseCurve and reduces them. A failure comes back as a reason in words
 * next to a missing value or an empty curve, or through an optional error string.
 */
#include "results/responses.h"

#include "files/regularfile.h"

#include <QFile>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Callers that want no reason may pass null.
void setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
}

struct NamedReduce
{
    const char *word;
    ResponseReduce reduce;
};
// "at" is absent because it carries a number: parseResponseRule and responseRuleText each handle
// it apart from this table.
const NamedReduce reduces[] = {{"last", ResponseReduce::Last},    {"first", ResponseReduce::First},
                               {"max", ResponseReduce::Max},      {"min", ResponseReduce::Min},
                               {"mean", ResponseReduce::Mean},    {"integral", ResponseReduce::Integral},
                               {"argmax", ResponseReduce::ArgMax}};

struct NamedKind
{
    const char *word;
    ResponseRule::Kind kind;
};
// Read by parseResponseRule, by responseRuleText and by parseResponse when it looks for where the
// rule starts, so a word added here is known to all three. evaluateResponse needs a case for its
// kind as well.
const NamedKind plainKinds[] = {{"last", ResponseRule::Kind::Last},
                                {"first", ResponseRule::Kind::First},
                                {"max", ResponseRule::Kind::Max},
                                {"min", ResponseRule::Kind::Min},
                                {"mean", ResponseRule::Kind::Mean}};

// The whole range must be one finite number. from_chars takes no leading '+', hence the step over
// it, and ignores the locale. An empty range, trailing characters, "inf", "nan" and an overflow
// such as "1e999" all give nothing.
std::optional<double> numberOf(const char *begin, const char *end)
{
    if (begin != end && *begin == '+') {
        ++begin;
        // from_chars would take the sign that follows as the number's own.
        if (begin != end && *begin == '-')
            return std::nullopt;
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> numberOf(QStringView text)
{
    return responseNumber(text);
}

// Bytes from 0x80 up are pieces of UTF-8 characters beyond ASCII and count as letters, so a digit
// glued to one is no number. The cast matters because char may be signed.
bool isWordByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Calls take(value) for every number standing as a word of its own: "run01"
// and "x2" are names, not numbers; "1e-3", "-4.5" and ".5" are numbers.
template <typename Take> void forEachNumber(const char *p, const char *end, Take take)
{
    while (p < end) {
        const char c = *p;
        if (!(isDigit(c) || c == '-' || c == '+' || c == '.')) {
            ++p;
            // Swallows a word with its digits and dots, so "file.2" gives no number. Other
            // characters are passed one at a time, so "x=3" gives 3, and since a hyphen ends a
            // word, "run-5" gives -5.
            if (isWordByte(c))
                while (p < end && (isWordByte(*p) || *p == '.'))
                    ++p;
            continue;
        }
        const char *start = p;
        const char *q = p;
        if (*q == '-' || *q == '+')
            ++q;
        const char *digits = q;
        while (q < end && isDigit(*q))
            ++q;
        // One digit before or after the dot is enough: "5." and ".5" count, a lone "." or "-" does
        // not.
        bool any = q > digits;
        if (q < end && *q == '.') {
            ++q;
            const char *fraction = q;
            while (q < end && isDigit(*q))
                ++q;
            any = any || q > fraction;
        }
        if (any && q < end && (*q == 'e' || *q == 'E')) {
            const char *e = q + 1;
            if (e < end && (*e == '-' || *e == '+'))
                ++e;
            const char *expDigits = e;
            while (e < end && isDigit(*e))
                ++e;
            // The exponent is taken only with digits of its own. In "2em" q stays at the 'e', and
            // the check below then rejects the whole word.
            if (e > expDigits)
                q = e;
        }
        // "5mm" and "1.2.3" end here: what follows the number belongs to the same word, so the
        // rest is skipped too and no piece of it is read as a number.
        if (!any || (q < end && (isWordByte(*q) || *q == '.'))) {
            // Part of a word or of a dotted name (a version, an address).
            p = std::max(q, start + 1);
            while (p < end && (isWordByte(*p) || *p == '.'))
                ++p;
            continue;
        }
        // A number too large for a double is passed over without a call to take.
        if (const std::optional<double> value = numberOf(start, q))
            take(*value);
        p = q;
    }
}

// Text in UTF-8 holds no zero byte. UTF-16 text usually does, and so counts as binary here.
bool looksBinary(const QByteArray &content)
{
    return content.contains('\0');
}

// A table as CSV (a comma on its first line) or blank-separated; a first
// line that is not all numbers is its header; lines starting with '#' are
// comments.
struct Table
{
    QStringList header;
    // Views into text, which must be set before readTable and stay unchanged as long as the rows
    // are used.
    QList<QList<QStringView>> rows;
    QString text;
};

// In CSV an empty field is kept so that later columns keep their place: "1,,3" has three fields.
// Without commas a run of blanks is one separator and no field is empty.
QList<QStringView> fieldsOf(QStringView line, bool csv)
{
    QList<QStringView> fields;
    if (csv) {
        for (QStringView field : line.split(u','))
            fields.append(field.trimmed());
    } else {
        qsizetype i = 0;
        while (i < line.size()) {
            while (i < line.size() && line.at(i).isSpace())
                ++i;
            const qsizetype start = i;
            while (i < line.size() && !line.at(i).isSpace())
                ++i;
            if (i > start)
                fields.append(line.mid(start, i - start));
        }
    }
    return fields;
}

// Inside enclosing quotes a doubled quote stands for one, as CSV writes it.
QString unquoted(QStringView field)
{
    if (field.size() >= 2 && field.front() == u'"' && field.back() == u'"')
        return field.mid(1, field.size() - 2)
            .toString()
            .replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return field.toString();
}

void readTable(Table &table)
{
    bool first = true;
    bool csv = false;
    for (QStringView line : QStringView(table.text).split(u'\n')) {
        // Splitting at '\n' leaves the '\r' of Windows line ends, which would otherwise cling to
        // the last field.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        // The first line that is neither blank nor a comment decides for the whole table: whether
        // commas separate, and whether there is a header. "time,1,2" is a header because one field
        // is no number; "0 1.5" is already data.
        if (first) {
            csv = line.contains(u',');
            first = false;
            const QList<QStringView> fields = fieldsOf(line, csv);
            const bool allNumbers = std::all_of(fields.begin(), fields.end(),
                                                [](QStringView f) { return numberOf(f).has_value(); });
            if (!allNumbers) {
                for (QStringView field : fields)
                    table.header.append(unquoted(field));
                continue;
            }
        }
        table.rows.append(fieldsOf(line, csv));
    }
}

// The column's index from 0, or why there is none.
std::optional<qsizetype> columnIndex(const Table &table, const QString &column, QString *error)
{
    bool isNumber = false;
    const int number = column.toInt(&isNumber);
    // Rows may be wider than the header, or there may be no header, so the widest of all sets the
    // upper limit.
    qsizetype widest = table.header.size();
    for (const auto &row : table.rows)
        widest = std::max(widest, row.size());
    // Text that reads as an integer is a position, even when a header has that very name. Column
    // "2" gives index 1.
    if (isNumber) {
        if (number >= 1 && number <= widest)
            return number - 1;
        setError(error, QStringLiteral("no column %1: the table has %2").arg(column).arg(widest));
        return std::nullopt;
    }
    // The match is exact, letter case included; of two headers with one name the first is taken.
    const qsizetype index = table.header.indexOf(column);
    if (index >= 0)
        return index;
    setError(error, table.header.isEmpty()
                        ? QStringLiteral("no column named \"%1\": the table has no header").arg(column)
                        : QStringLiteral("no column named \"%1\" (columns: %2)")
                              .arg(column, table.header.join(QStringLiteral(", "))));
    return std::nullopt;
}

ResponseValue empty(const QString &reason)
{
    return {std::nullopt, reason};
}

std::optional<QByteArray> readCapped(const QString &path, qint64 cap, QString *error)
{
    QString why;
    std::optional<QByteArray> data = readRegularFile(path, cap, &why);
    // Only the wording for an absent file is shortened; other reasons pass through as
    // readRegularFile gives them.
    if (!data)
        setError(error, why == QLatin1String("No such file or directory") ? QStringLiteral("missing") : why);
    return data;
}

} // namespace

std::optional<double> responseNumber(QStringView text)
{
    text = text.trimmed();
    // Charts and tables ask this of every value: no allocation for a number's few characters.
    QVarLengthArray<char, 32> ascii(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Checked before the narrowing below, which would otherwise turn other characters into
        // wrong bytes. A typographic minus sign therefore makes the text no number.
        if (c > 0x7f)
            return std::nullopt;
        ascii[i] = char(c);
    }
    return numberOf(ascii.constData(), ascii.constData() + ascii.size());
}

// Gives the shortest text that reads back as the same double, so 0.1 stays "0.1" and a rule's at=
// value survives being written and parsed again. The fallback's 17 digits keep the value as well.
QString responseNumberText(double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString::number(value, 'g', 17);
}

// Empty text is no error: it gives the default rule. The plain words must match in full and in
// lower case.
std::optional<ResponseRule> parseResponseRule(const QString &text, QString *error)
{
    const QString t = text.trimmed();
    ResponseRule rule;
    if (t.isEmpty())
        return rule;
    for (const NamedKind &named : plainKinds)
        if (t == QLatin1String(named.word)) {
            rule.kind = named.kind;
            return rule;
        }
    if (t.startsWith(QLatin1String("regex="))) {
        rule.kind = ResponseRule::Kind::Regex;
        rule.pattern = t.mid(6);
        // Compiled here only to report a bad pattern early; the rule keeps the text, and
        // evaluateResponse compiles it again.
        const QRegularExpression re(rule.pattern);
        if (rule.pattern.isEmpty()) {
            setError(error, QStringLiteral("regex= needs a pattern"));
            return std::nullopt;
        }
        if (!re.isValid()) {
            setError(error, QStringLiteral("the pattern \"%1\" does not compile: %2 at character %3")
                                .arg(rule.pattern, re.errorString())
                                .arg(re.patternErrorOffset() + 1));
            return std::nullopt;
        }
        return rule;
    }
    if (t.startsWith(QLatin1String("col="))) {
        rule.kind = ResponseRule::Kind::Column;
        const QString rest = t.mid(4);
        // Splitting at the last colon lets a header hold one: "col=time:ms:max" is column
        // "time:ms" reduced by max. Such a column needs its reduction spelled out, since
        // "col=time:ms" takes "ms" for the reduction.
        const qsizetype colon = rest.lastIndexOf(u':');
        QString reduce = QStringLiteral("last");
        rule.column = rest;
        // "at=X" may itself hold no colon, so the reduce is after the last one.
        if (colon >= 0) {
            rule.column = rest.left(colon).trimmed();
            reduce = rest.mid(colon + 1).trimmed();
        }
        if (rule.column.isEmpty()) {
            setError(error, QStringLiteral("col= needs a column: a number from 1 or a header's name"));
            return std::nullopt;
        }
        bool isNumber = false;
        const int number = rule.column.toInt(&isNumber);
        // Only the lower limit can be checked now; columnIndex checks the upper one when the table
        // is read.
        if (isNumber && number < 1) {
            setError(error, QStringLiteral("column %1: columns count from 1").arg(rule.column));
            return std::nullopt;
        }
        if (reduce.startsWith(QLatin1String("at="))) {
            const std::optional<double> at = numberOf(QStringView(reduce).mid(3));
            if (!at) {
                setError(error, QStringLiteral("at= needs a number, not \"%1\"").arg(reduce.mid(3)));
                return std::nullopt;
            }
            rule.reduce = ResponseReduce::At;
            rule.at = *at;
            return rule;
        }
        for (const NamedReduce &named : reduces)
            if (reduce == QLatin1String(named.word)) {
                rule.reduce = named.reduce;
                return rule;
            }
        setError(error, QStringLiteral("unknown reduction \"%1\": use last, first, max, min, mean, integral, "
                                       "argmax or at=X")
                            .arg(reduce));
        return std::nullopt;
    }
    setError(error, QStringLiteral("unknown rule \"%1\": use last, first, max, min, mean, col=C:REDUCE or "
                                   "regex=PATTERN")
                        .arg(t));
    return std::nullopt;
}

QString responseRuleText(const ResponseRule &rule)
{
    switch (rule.kind) {
    case ResponseRule::Kind::Regex:
        return QStringLiteral("regex=") + rule.pattern;
    case ResponseRule::Kind::Column: {
        QString reduce;
        if (rule.reduce == ResponseReduce::At)
            reduce = QStringLiteral("at=") + responseNumberText(rule.at);
        // No entry matches At, so the text set above stays.
        for (const NamedReduce &named : reduces)
            if (named.reduce == rule.reduce)
                reduce = QLatin1String(named.word);
        // Both values go into one arg() call: chained calls would replace a "%2" that the column's
        // name may hold.
        return QStringLiteral("col=%1:%2").arg(rule.column, reduce);
    }
    default:
        for (const NamedKind &named : plainKinds)
            if (named.kind == rule.kind)
                return QLatin1String(named.word);
    }
    return QStringLiteral("last");
}

std::optional<Response> responseOf(const QString &name, const QString &source, const QString &rule,
                                   QString *error)
{
    Response response;
    response.name = name.trimmed();
    if (response.name.isEmpty()) {
        setError(error, QStringLiteral("a response has no name"));
        return std::nullopt;
    }
    // Checked on the trimmed name, so a tab or line break is refused only inside it. The message
    // passes the name through shownText because it may hold control characters.
    for (const QChar c : response.name)
        // '=' would end the name early in the NAME=SOURCE form --response reads.
        if (c == u',' || c == u'"' || c == u'=' || c.category() == QChar::Other_Control) {
            setError(error,
                     QStringLiteral("the name \"%1\" may hold no comma, quote, '=' or control character")
                         .arg(shownText(response.name)));
            return std::nullopt;
        }
    response.source = source.trimmed();
    if (response.source.isEmpty()) {
        setError(error, QStringLiteral("response %1 has no source: give a row or a file").arg(response.name));
        return std::nullopt;
    }
    QString why;
    const std::optional<ResponseRule> parsed = parseResponseRule(rule, &why);
    if (!parsed) {
        // Puts the response's name before the rule's own reason, which does not know it.
        setError(error, QStringLiteral("response %1: %2").arg(response.name, why));
        return std::nullopt;
    }
    response.rule = *parsed;
    return response;
}

std::optional<Response> parseResponse(const QString &text, QString *error)
{
    // The first '=' ends the name, so the rest may hold more: "peak=out.txt:col=2:max" has the
    // source "out.txt" and the rule "col=2:max".
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) {
        setError(error, QStringLiteral("\"%1\" is not NAME=SOURCE[:RULE]").arg(text));
        return std::nullopt;
    }
    if (text.left(equals).trimmed().isEmpty()) {
        setError(error, QStringLiteral("\"%1\" has no name before '='").arg(text));
        return std::nullopt;
    }
    const QString rest = text.mid(equals + 1);
    qsizetype ruleAt = -1;
    // The rule starts at the first colon that a known rule follows. In "C:/out.txt:max" the
    // drive's colon is passed over and the second taken. Stopping at the first match keeps colons
    // inside a pattern whole. Text after a colon that is no known rule stays part of the source.
    for (qsizetype colon = rest.indexOf(u':'); colon >= 0; colon = rest.indexOf(u':', colon + 1)) {
        const QString after = rest.mid(colon + 1).trimmed();
        const bool plain = std::any_of(std::begin(plainKinds), std::end(plainKinds),
                                       [&](const NamedKind &k) { return after == QLatin1String(k.word); });
        if (plain || after.startsWith(QLatin1String("col=")) || after.startsWith(QLatin1String("regex="))) {
            ruleAt = colon;
            break;
        }
    }
    return responseOf(text.left(equals), ruleAt < 0 ? rest : rest.left(ruleAt),
                      ruleAt < 0 ? QString() : rest.mid(ruleAt + 1), error);
}

QString responseText(const Response &response)
{
    QString text = response.name + u'=' + response.source;
    // Last is left out because it is what a missing rule means; this holds only while ResponseRule
    // starts out with that kind.
    if (response.rule.kind != ResponseRule::Kind::Last)
        text += u':' + responseRuleText(response.rule);
    return text;
}

ResponseValue evaluateResponse(const QByteArray &content, const ResponseRule &rule)
{
    if (looksBinary(content))
        return empty(QStringLiteral("a binary file, not text"));
    const char *begin = content.constData();
    const char *end = begin + content.size();
    switch (rule.kind) {
    case ResponseRule::Kind::Last: {
        // The last number is near the end: look at growing tails first, each
        // starting at a line's start so that no number is cut.
        const char *stop = end;
        // Tails of 4096 bytes, then 65536 and so on, so a long log ending in a number is hardly
        // read.
        for (qsizetype tail = 4096;; tail *= 16) {
            const char *from = stop - begin > tail ? stop - tail : begin;
            // Backs up to a line's start; a file without line breaks is therefore scanned whole at
            // once.
            while (from > begin && from[-1] != '\n')
                --from;
            std::optional<double> last;
            forEachNumber(from, stop, [&](double v) { last = v; });
            if (last)
                return {last, {}};
            // The scan has reached the beginning without a number; an empty file ends here in the
            // first round.
            if (from == begin)
                return empty(QStringLiteral("no number in the file"));
            // The part just searched held no number, so the next, larger tail ends where it began
            // and nothing is read twice.
            stop = from;
        }
    }
    case ResponseRule::Kind::First:
    case ResponseRule::Kind::Max:
    case ResponseRule::Kind::Min:
    case ResponseRule::Kind::Mean: {
        std::optional<double> result;
        double sum = 0;
        qint64 count = 0;
        forEachNumber(begin, end, [&](double v) {
            if (rule.kind == ResponseRule::Kind::First && result)
                return;
            // The first number always sets result. For Mean it only marks that there was one, and
            // the average replaces it below: 2, 4 and 9 give 15 / 3 = 5.
            if (!result || (rule.kind == ResponseRule::Kind::Max && v > *result) ||
                (rule.kind == ResponseRule::Kind::Min && v < *result))
                result = v;
            sum += v;
            ++count;
        });
        if (!result)
            return empty(QStringLiteral("no number in the file"));
        if (rule.kind == ResponseRule::Kind::Mean)
            result = sum / double(count);
        return {result, {}};
    }
    case ResponseRule::Kind::Regex: {
        // With this option ^ and $ match at each line, not just at the ends of the file.
        const QRegularExpression re(rule.pattern, QRegularExpression::MultilineOption);
        if (!re.isValid())
            return empty(QStringLiteral("the pattern \"%1\" does not compile").arg(rule.pattern));
        const QString text = QString::fromUtf8(content);
        QRegularExpressionMatch last;
        for (QRegularExpressionMatchIterator it = re.globalMatch(text); it.hasNext();)
            last = it.next();
        if (!last.hasMatch())
            return empty(QStringLiteral("no match of \"%1\"").arg(rule.pattern));
        // Takes the first group if the match captured one, else the whole match. On "energy=4.5"
        // the pattern "energy=(\S+)" gives 4.5, while without the group the text "energy=4.5" is
        // no number.
        const QString found = last.lastCapturedIndex() >= 1 ? last.captured(1) : last.captured(0);
        if (const std::optional<double> value = numberOf(found))
            return {value, {}};
        return empty(QStringLiteral("the last match of \"%1\" is not a number: \"%2\"")
                         .arg(rule.pattern, shownText(found.left(40))));
    }
    case ResponseRule::Kind::Column:
        break;
    }
    const ResponseCurve curve = evaluateResponseCurve(content, rule);
    // An empty reason means the curve has at least one point, and the reductions below count on
    // that: last(), first() and the elements they dereference need a non-empty list.
    if (!curve.reason.isEmpty())
        return empty(curve.reason);
    const QList<double> &x = curve.x;
    const QList<double> &y = curve.y;
    switch (rule.reduce) {
    case ResponseReduce::Last:
        return {y.last(), {}};
    case ResponseReduce::First:
        return {y.first(), {}};
    case ResponseReduce::Max:
        return {*std::max_element(y.begin(), y.end()), {}};
    case ResponseReduce::Min:
        return {*std::min_element(y.begin(), y.end()), {}};
    case ResponseReduce::Mean: {
        double sum = 0;
        for (double v : y)
            sum += v;
        return {sum / double(y.size()), {}};
    }
    // Trapezoids between neighbouring rows, in file order. With x 0, 1, 3 and y 2, 4, 4 the sum is
    // 3 + 8 = 11. A single row gives 0, and steps where x falls count negative.
    case ResponseReduce::Integral: {
        double sum = 0;
        for (qsizetype i = 1; i < y.size(); ++i)
            sum += (x.at(i) - x.at(i - 1)) * (y.at(i) + y.at(i - 1)) / 2;
        return {sum, {}};
    }
    // The x beside the largest y; of equal maxima the first row wins.
    case ResponseReduce::ArgMax:
        return {x.at(std::max_element(y.begin(), y.end()) - y.begin()), {}};
    case ResponseReduce::At:
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (x.at(i) == rule.at)
                return {y.at(i), {}};
            // A negative product means the wanted x lies strictly between two neighbours, whether
            // x rises or falls, and also that they differ, so the division is sound. With x 0 and
            // 10, y 1 and 3 and at=2.5, t is 0.25 and the result 1.5. The first crossing in file
            // order counts.
            if (i > 0 && (x.at(i - 1) - rule.at) * (x.at(i) - rule.at) < 0) {
                const double t = (rule.at - x.at(i - 1)) / (x.at(i) - x.at(i - 1));
                return {y.at(i - 1) + t * (y.at(i) - y.at(i - 1)), {}};
            }
        }
        // The limits are searched for, not read from the ends, because x need not be sorted.
        return empty(QStringLiteral("%1 lies outside the first column (%2 to %3)")
                         .arg(responseNumberText(rule.at),
                              responseNumberText(*std::min_element(x.begin(), x.end())),
                              responseNumberText(*std::max_element(x.begin(), x.end()))));
    }
    return empty(QStringLiteral("no number in the file"));
}

// x is the table's first column and y the rule's column; the reduction is left to
// evaluateResponse. On failure the lists are empty and reason is set.
ResponseCurve evaluateResponseCurve(const QByteArray &content, const ResponseRule &rule)
{
    ResponseCurve curve;
    if (looksBinary(content)) {
        curve.reason = QStringLiteral("a binary file, not text");
        return curve;
    }
    Table table;
    table.text = QString::fromUtf8(content);
    readTable(table);
    QString why;
    const std::optional<qsizetype> column = columnIndex(table, rule.column, &why);
    if (!column) {
        curve.reason = why;
        return curve;
    }
    for (const QList<QStringView> &row : table.rows) {
        // Rows that stop short of the column are skipped, not treated as an error.
        if (row.size() <= *column)
            continue;
        const std::optional<double> x = numberOf(row.at(0));
        const std::optional<double> y = numberOf(row.at(*column));
        // Both must be numbers, which keeps the two lists equally long. This holds for reductions
        // that never look at x too: rows whose first cell is a name add no point.
        if (x && y) {
            curve.x.append(*x);
            curve.y.append(*y);
        }
    }
    if (curve.y.isEmpty())
        curve.reason = QStringLiteral("no number in column %1").arg(rule.column);
    return curve;
}

// A file that cannot be read gives a missing value with the reader's reason, just as content
// without a number does, so callers have one case to handle.
ResponseValue readResponse(const QString &path, const ResponseRule &rule, qint64 cap)
{
    QString why;
    const std::optional<QByteArray> content = readCapped(path, cap, &why);
    if (!content)
        return empty(why);
    return evaluateResponse(*content, rule);
}

// The same for the whole curve: a read failure lands in curve.reason with both lists empty.
ResponseCurve readResponseCurve(const QString &path, const ResponseRule &rule, qint64 cap)
{
    QString why;
    const std::optional<QByteArray> content = readCapped(path, cap, &why);
    if (!content) {
        ResponseCurve curve;
        curve.reason = why;
        return curve;
    }
    return evaluateResponseCurve(*content, rule);
}
