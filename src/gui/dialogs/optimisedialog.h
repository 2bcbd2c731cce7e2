#pragma once

#include "results/optimiseround.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QSpinBox;
class QTableWidget;

// Optimise: which response to look for in which direction, the rows the new
// loops move in, the budget, the batch and the initial design, and which
// run's jobs tell. It only asks; the core checks and proposes, the window
// applies.
class OptimiseDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Row
    {
        int row = 0; // in the Looper Table
        QString label;
    };

    // seats: the batch when none is given.
    OptimiseDialog(const QList<Row> &rows, const QStringList &responses, int seats,
                   QWidget *parent = nullptr);

    void setSettings(const OptimiseSettings &settings);
    OptimiseSettings settings() const;
    void setFrom(OptimiseFrom from, const QString &folder = {});
    OptimiseFrom from() const;
    QString folder() const;
    // Asks for a run folder when "Choose a run folder..." is picked; empty: none chosen.
    void setFolderChooser(std::function<QString()> choose) { m_choose = std::move(choose); }

    QTableWidget *rowsTable() const { return m_rows; }

private:
    void fromPicked(int index);

    QList<Row> m_rowList;
    QComboBox *m_response;
    QComboBox *m_direction;
    QTableWidget *m_rows;
    QSpinBox *m_budget;
    QSpinBox *m_batch;
    QComboBox *m_design;
    QSpinBox *m_designCount;
    QSpinBox *m_seed;
    QComboBox *m_from;
    int m_lastFrom = 0;
    std::function<QString()> m_choose;
};
