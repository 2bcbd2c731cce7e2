#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A response is a number each job of a study wrote into a file: the job's
// result the study is about. It is part of the set-up, like the loops.

// How the numbers of a table column become one value.
enum class ResponseReduce { Last, First, Max, Min, Mean, Integral, ArgMax, At };

struct ResponseRule
{
    // Last, First, Max, Min, Mean: over every number of the file, in order.
    // Column: one column of a table (CSV or blank-separated), then `reduce`.
    // Regex: the first group of the pattern's last match.
    enum class Kind { Last, First, Max, Min, Mean, Column, Regex };
    Kind kind = Kind::Last;
    QString column; // Column: a number from 1, or a header's name
    ResponseReduce reduce = ResponseReduce::Last;
    double at = 0;   // ResponseReduce::At: where on the first column
    QString pattern; // Regex
};

struct Response
{
    QString name;   // the table's column, a chart's axis
    QString source; // a row (named as --vary names rows) or a relative path that may hold {loop}
    ResponseRule rule;
};

// A number as a job writes it ("-4.25e1", "+3"); nothing for other text.
std::optional<double> responseNumber(QStringView text);
// The shortest text that reads back as the same double: a job that wrote
// 0.1 finds 0.1 in the table.
QString responseNumberText(double value);

// "last", "first", "max", "min", "mean", "col=C:REDUCE", "regex=PATTERN";
// an empty text is "last". On failure returns nothing and says why.
std::optional<ResponseRule> parseResponseRule(const QString &text, QString *error = nullptr);
// The text parseResponseRule reads back into the same rule.
QString responseRuleText(const ResponseRule &rule);

// A response from its three parts, as the window edits them and state files
// keep them; an empty rule is "last". On failure returns nothing and says why.
std::optional<Response> responseOf(const QString &name, const QString &source, const QString &rule,
                                   QString *error = nullptr);
// "NAME=SOURCE[:RULE]", as --response takes it. The rule starts at the first
// colon that is followed by a rule's word, so a source may hold colons.
std::optional<Response> parseResponse(const QString &text, QString *error = nullptr);
// The text parseResponse reads back into the same response.
QString responseText(const Response &response);

// What one job's file gave: a number, or nothing and the reason ("no number
// in the file", "missing", "not a regular file", "larger than ... bytes").
struct ResponseValue
{
    std::optional<double> value;
    QString reason; // empty with a value
};

// A column of numbers against the table's first column, for curves.
struct ResponseCurve
{
    QList<double> x;
    QList<double> y;
    QString reason; // empty when the curve was read
};

// Result files are read whole up to this size; a larger one gives a reason.
inline constexpr qint64 responseFileCap = 256LL * 1024 * 1024;

// The rule applied to a file's content.
ResponseValue evaluateResponse(const QByteArray &content, const ResponseRule &rule);
// The rule applied to the file at `path`, read as a file from outside:
// regular files only, at most `cap` bytes.
ResponseValue readResponse(const QString &path, const ResponseRule &rule, qint64 cap = responseFileCap);
// The column a Column rule names against the first column.
ResponseCurve readResponseCurve(const QString &path, const ResponseRule &rule, qint64 cap = responseFileCap);
ResponseCurve evaluateResponseCurve(const QByteArray &content, const ResponseRule &rule);
