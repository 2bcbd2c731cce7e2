#pragma once

#include "results/jobtable.h"
#include "results/sensitivity.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSortFilterProxyModel>
#include <QWidget>

class ChartView;
class QComboBox;
class QGridLayout;
class QLabel;
class QTableView;

// The table of jobs for a view: one line per job, numbers sorting as numbers.
class JobTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;
    static constexpr int SortRole = Qt::UserRole + 1;
    static constexpr int JobRole = Qt::UserRole + 2; // index into the table's jobs

    void setTable(const JobTable *table);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const JobTable *m_table = nullptr;
};

// The jobs the window's filters let through.
class ShownJobsFilter final : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setShown(const QList<int> &shown, qsizetype jobs);

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QList<bool> m_shown;
};

// The numbers a study's jobs wrote: their table and charts of them. What a
// point or a line picks is said as an index into the table's jobs.
class NumbersView final : public QWidget
{
    Q_OBJECT

public:
    explicit NumbersView(QWidget *parent = nullptr);

    // The table, with the curves of column responses ([response][job]; may
    // be short), and the jobs shown.
    void setTable(const JobTable &table, const QList<QList<ResponseCurve>> &curves = {});
    void setShown(const QList<int> &shown);
    // Which row matters for each response: shown as bars before the other charts.
    void setSensitivity(const SensitivityReport &report);
    const JobTable &table() const { return m_table; }
    QTableView *tableView() const { return m_view; }
    QList<ChartView *> charts() const { return m_charts; }
    // The job's line of the table made current and scrolled to, however the
    // table is sorted; nothing is selected when the filters hide it.
    void selectJob(int job);
    // What the charts say when there is nothing to chart.
    QString note() const;
    // An optimisation's response and direction: its best-so-far chart comes first.
    void setBestSoFar(const QString &response, bool maximise);

Q_SIGNALS:
    void jobClicked(int job);

private:
    void fillChoices();
    bool takeBestResponse();
    void drawCharts();

    JobTable m_table;
    QList<QList<ResponseCurve>> m_curves;
    QList<int> m_shown;
    SensitivityReport m_sensitivity;
    JobTableModel *m_model = nullptr;
    ShownJobsFilter *m_filter = nullptr;
    QTableView *m_view = nullptr;
    QComboBox *m_response = nullptr;
    QComboBox *m_heatX = nullptr;
    QComboBox *m_heatY = nullptr;
    QComboBox *m_colourBy = nullptr;
    QComboBox *m_best = nullptr;
    // The optimisation's response, chosen once the table has it.
    QString m_bestResponse;
    bool m_bestMaximise = false;
    QLabel *m_note = nullptr;
    QWidget *m_chartArea = nullptr;
    QGridLayout *m_chartGrid = nullptr;
    QList<ChartView *> m_charts;
};
