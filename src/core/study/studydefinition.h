#pragma once

#include "study/sampling.h"
#include "study/study.h"

#include <QJsonObject>
#include <QList>
#include <QString>

inline bool operator==(const StudyRowSpec &a, const StudyRowSpec &b)
{
    return a.row == b.row && a.label == b.label && a.text == b.text;
}

// A sampled study as it was given: method, points, seed and each row's text.
// It travels with the loops it made (state files, a run's set-up and record)
// so that the study can be looked at again and extended without retyping it.
struct StudyDefinition
{
    SampleMethod method = SampleMethod::None;
    qint64 count = 0;         // N as last given
    quint64 seed = 1;         // --seed
    qint64 start = 0;         // the point the last draw began at: 0, or the loops it extended
    QList<StudyRowSpec> rows; // table rows from 0, labels as --list prints them

    bool isEmpty() const { return method == SampleMethod::None; }
    friend bool operator==(const StudyDefinition &, const StudyDefinition &) = default;
};

// "random", "lhs", "sobol", "halton": the names quenlor-batch's options have.
QString sampleMethodName(SampleMethod method);
SampleMethod sampleMethodNamed(const QString &name);

// The definition of a sampled plan; empty for a grid, zip or one-at-a-time plan.
StudyDefinition studyDefinitionOf(const StudyPlan &plan, const QList<StudyRowSpec> &rows);

// A definition read from a file is only taken when it names a method we know,
// a count and rows inside a table of `tableRows` rows; anything else is
// dropped whole, never half taken.
StudyDefinition checkedStudyDefinition(const StudyDefinition &definition, int tableRows);

// run.json's "study" object.
QJsonObject studyDefinitionToJson(const StudyDefinition &definition);
