/*
 * Turns a checked sampled plan into a record that can be stored, vets such records and writes them
 * as JSON. Names and methods are matched through one shared table, so a name written out reads
 * back as the same method. The functions keep no state, and a definition with method None stands
 * for "nothing to keep" throughout.
 */
#include "study/studydefinition.h"

#include <QJsonArray>

namespace {

struct MethodName
{
    SampleMethod method;
    const char16_t *name;
};

// None has no entry: its name comes out empty, and an unknown name reads as None. Matching is
// exact, so "LHS" is not found.
constexpr MethodName methodNames[] = {{SampleMethod::Random, u"random"},
                                      {SampleMethod::LatinHypercube, u"lhs"},
                                      {SampleMethod::Sobol, u"sobol"},
                                      {SampleMethod::Halton, u"halton"}};

} // namespace

QString sampleMethodName(SampleMethod method)
{
    for (const MethodName &entry : methodNames)
        if (entry.method == method)
            return QString::fromUtf16(entry.name);
    return {};
}

SampleMethod sampleMethodNamed(const QString &name)
{
    for (const MethodName &entry : methodNames)
        if (name == QStringView(entry.name))
            return entry.method;
    return SampleMethod::None;
}

StudyDefinition studyDefinitionOf(const StudyPlan &plan, const QList<StudyRowSpec> &rows)
{
    StudyDefinition definition;
    if (!plan.ok() || !plan.sampled())
        return definition;
    definition.method = plan.sampling.method;
    definition.count = plan.sampling.count;
    definition.seed = plan.sampling.seed;
    definition.start = plan.sampling.start;
    // Rows left blank keep their base value and are no part of the study. The text is stored as
    // typed; only the test trims it.
    for (const StudyRowSpec &row : rows)
        if (!row.text.trimmed().isEmpty())
            definition.rows.append(row);
    return definition;
}

StudyDefinition checkedStudyDefinition(const StudyDefinition &definition, int tableRows)
{
    // A start of 0 is valid, a count of 0 is not; both may reach maxStudyLoops itself.
    if (definition.method == SampleMethod::None || definition.count < 1 || definition.count > maxStudyLoops ||
        definition.start < 0 || definition.start > maxStudyLoops || definition.rows.isEmpty())
        return {};
    for (const StudyRowSpec &row : definition.rows)
        if (row.row < 0 || row.row >= tableRows)
            return {};
    return definition;
}

QJsonObject studyDefinitionToJson(const StudyDefinition &definition)
{
    QJsonArray rows;
    // Rows count from 0 in memory and from 1 in the JSON, so row 0 is written as 1.
    for (const StudyRowSpec &row : definition.rows)
        rows.append(QJsonObject{{QStringLiteral("row"), row.row + 1},
                                {QStringLiteral("label"), row.label},
                                {QStringLiteral("values"), row.text}});
    return QJsonObject{{QStringLiteral("method"), sampleMethodName(definition.method)},
                       {QStringLiteral("count"), definition.count},
                       // A seed may exceed what a JSON number holds exactly.
                       {QStringLiteral("seed"), QString::number(definition.seed)},
                       {QStringLiteral("start"), definition.start},
                       {QStringLiteral("rows"), rows}};
}
