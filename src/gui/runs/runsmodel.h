#pragma once

#include "runs/runstore.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

// The runs of the store, newest first, read off the GUI thread: the whole
// store on reload(), one run on reloadRun(). The latest read wins; an older
// one that ends late is dropped.
class RunsModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Started, Session, Jobs, Done, Failed, NotRun, Duration, Seats, RanOn, ColumnCount };
    static constexpr int FolderRole = Qt::UserRole + 1;

    explicit RunsModel(const QString &storeDir, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void reload();
    // Reads `folder` again; a folder the list does not hold reads the store.
    void reloadRun(const QString &folder);
    // The counts of a run as the process running it has them, until its
    // record is read again.
    void setCounts(const QString &folder, int done, int failed, int notRun);

    int rowOf(const QString &folder) const;
    QString folderAt(int row) const;
    const RunEntry *runAt(int row) const;
    bool isLoading() const { return m_pending > 0; }

Q_SIGNALS:
    // The store was read whole and the rows replaced.
    void reloaded();

private:
    struct Row
    {
        RunEntry run;
        quint64 read = 0; // the read it came from
    };

    void setRuns(const QList<RunEntry> &runs, quint64 read);
    void setRun(const RunEntry &run, quint64 read);

    QString m_storeDir;
    QList<Row> m_rows;
    quint64 m_reads = 0;    // the latest read asked for, of either kind
    quint64 m_lastList = 0; // the latest read of the whole store asked for
    int m_pending = 0;
};
