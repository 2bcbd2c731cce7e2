#pragma once

#include "session/session.h"
#include "study/study.h"
#include "study/studydefinition.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

// The first two sampled rows' points, drawn in the unit square with each
// row's values marked along its side.
class PointsPreview final : public QWidget
{
    Q_OBJECT

public:
    struct Tick
    {
        double at = 0; // in [0, 1]
        QString label;
    };
    struct Axis
    {
        QString label;
        QList<Tick> ticks;
    };

    explicit PointsPreview(QWidget *parent = nullptr);
    void setPoints(const QList<QPointF> &points, const Axis &x, const Axis &y);
    const QList<QPointF> &points() const { return m_points; }
    const Axis &xAxis() const { return m_x; }
    const Axis &yAxis() const { return m_y; }
    QSize sizeHint() const override { return {340, 340}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QPointF> m_points;
    Axis m_x;
    Axis m_y;
};

// What a sampled study's points are worked out for, off the window's thread.
struct StudyCheck
{
    QList<QPointF> points; // of the first two rows, in the unit square
    QString coverage;
    QString refusal; // the loops there are not the study's
};

// Where a sampled row's values fall on its side of the plot: an interval's
// ends and quarters, a log interval's at even steps of its logarithm, every
// category (at most maxTicks of them, evenly chosen).
QList<PointsPreview::Tick> axisTicks(const SampleAxis &axis, int maxTicks = 9);

// Generate Loops: a values text per visible row, the way rows combine, and
// whether the loops replace or follow the table's. It only asks; the core
// counts and builds, the window applies.
class StudyDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Row
    {
        int row = 0; // in the Looper Table
        QString label;
    };

    // base: loop 1 of every table row; loopCount: loops the table has now.
    StudyDialog(const QList<Row> &rows, const QStringList &base, int loopCount, QWidget *parent = nullptr);

    void setSpec(int index, const QString &text);
    void setMode(StudyMode mode);
    void setReplace(bool replace);
    bool replace() const;
    // Sampled studies: the method (None for the modes above), points and seed.
    void setSampling(SampleMethod method, int count, int seed = 1);
    // A study given before: its method, points, seed and the rows' texts.
    void setDefinition(const StudyDefinition &definition);
    // The sampled study the dialog's plan draws; empty for other plans.
    StudyDefinition definition() const;
    // Keep the table's loops and go on with the study after them.
    void setExtend();
    bool extend() const;
    // The table's loops: what an appended study counts on, and what Extend
    // checks belongs to the study.
    void setKeptLoops(const QList<QStringList> &loops);
    // The points, coverage and extension check are still being worked out.
    bool checking() const { return m_check != nullptr; }
    QString coverageText() const;
    const PointsPreview *pointsPreview() const { return m_points; }
    StudyPlan plan() const { return m_plan; }
    QString statusText() const;
    // Shown texts of the preview: per previewed loop, the visible rows' values.
    QList<QStringList> preview() const;

    static constexpr int previewLoops = 5;

    // The session whose writing rows "Each loop its own file" fills.
    void setSession(const Session &session);
    // Fills the picture, movie and text rows the loops would share with a
    // name holding {loop:0N}, as a suggestion to edit.
    void giveEachLoopItsOwnFile();

    // The rows of the table one types into that stay in sight, whatever the previews take.
    static constexpr int rowsAlwaysShown = 6;
    QTableWidget *valuesTable() const { return m_specs; }

private:
    void refresh();
    void check();
    QList<StudyRowSpec> specs() const;

    QList<Row> m_rows;
    QStringList m_base;
    int m_loopCount;
    QList<QStringList> m_kept;
    qint64 m_keptCharacters = 0;
    StudyPlan m_plan;
    QPointer<QFutureWatcher<StudyCheck>> m_check; // the latest; earlier ones are dropped
    QTableWidget *m_specs;
    QComboBox *m_mode;
    QRadioButton *m_replace;
    QRadioButton *m_append;
    QRadioButton *m_extend;
    QSpinBox *m_count;
    QSpinBox *m_seed;
    QLabel *m_coverage;
    PointsPreview *m_points;
    QLabel *m_status;
    QTableWidget *m_preview;
    QDialogButtonBox *m_buttons;
    Session m_session;
    QPushButton *m_ownFiles;
};
