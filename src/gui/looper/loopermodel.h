#pragma once

#include "study/looper.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// The Looper Table's one store: the rows of a parse, their loops and which
// rows are shown. Views show it; commands and the window change it here.
class LooperModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit LooperModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Edits come as one line, as oneLine makes it.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // A new table: rows and loops as given, every row shown.
    void setTable(LoopTable table);
    void clear();
    const LoopTable &table() const { return m_table; }
    const QList<QStringList> &loops() const { return m_table.loops; }
    const TableRow &row(int row) const { return m_table.rows.at(row); }
    QString cell(int row, int loop) const;
    // Only a text that differs is set and told about.
    void setCell(int row, int loop, const QString &text);

    // Makes the table hold exactly these loops: loops at the right are
    // removed or added at once, only texts that differ are set.
    void setLoops(const QList<QStringList> &loops);
    // A copy of the last loop at the right; false without cells to copy.
    bool appendLoop();
    void insertLoop(int loop, const QStringList &texts);
    // The loop's texts, gone from the table.
    QStringList takeLoop(int loop);
    // Two loops change places.
    void swapLoops(int a, int b);
    // Loops from `loop` on leave the table; loops join it at the right.
    void removeLoopsFrom(int loop);
    void appendLoops(const QList<QStringList> &loops);

    bool isRowHidden(int row) const;
    void setRowHidden(int row, bool hidden);
    // One flag per row from the top; true: shown.
    QList<bool> rowVisible() const;

Q_SIGNALS:
    void rowHiddenChanged(int row, bool hidden);

private:
    QStringList paddedLoop(const QStringList &texts) const;

    LoopTable m_table;
    QList<bool> m_hidden;
};
