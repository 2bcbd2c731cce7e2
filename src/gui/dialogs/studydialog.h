#pragma once

#include "session/session.h"
#include "study/study.h"

#include <QDialog>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

// The first two sampled rows' points, drawn in the unit square.
class PointsPreview final : public QWidget
{
    Q_OBJECT

public:
    explicit PointsPreview(QWidget *parent = nullptr);
    void setPoints(const QList<QPointF> &points, const QString &xLabel, const QString &yLabel);
    const QList<QPointF> &points() const { return m_points; }
    QSize sizeHint() const override { return {220, 220}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QPointF> m_points;
    QString m_x;
    QString m_y;
};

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
    // Keep the table's loops and go on with the study after them.
    void setExtend();
    bool extend() const;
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

    void accept() override;

private:
    void refresh();
    void remember() const;
    void recall();

    QList<Row> m_rows;
    QStringList m_base;
    int m_loopCount;
    StudyPlan m_plan;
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
