#pragma once

#include "results/jobtable.h"
#include "runs/runengine.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTableWidget;

// Responses...: the numbers each job writes, as a name, a source and a rule,
// tried on the files of finished jobs while they are edited. It only asks;
// the core reads the files, the window keeps what is applied.
class ResponsesDialog final : public QDialog
{
    Q_OBJECT

public:
    // Where the preview finds the jobs and their files.
    struct Jobs
    {
        RunPlan plan;
        QStringList labels; // the Looper Table rows' labels, as sources name them
        QString jobsFolder; // a run whose statuses say which jobs finished; empty: every job
        QString resultsDir; // where jobs without a run directory wrote
    };

    ResponsesDialog(const QList<Response> &responses, const Jobs &jobs, QWidget *parent = nullptr);

    // Rows of the editor; a rule left empty is "last".
    void addResponse(const QString &name = {}, const QString &source = {}, const QString &rule = {});
    void setResponse(int index, const QString &name, const QString &source, const QString &rule);
    void removeResponse(int index);
    int responseCount() const;
    // The responses as edited; only meaningful while the edits are valid.
    QList<Response> responses() const;
    // Why the edits cannot be applied; empty when they can.
    QString refusal() const { return m_refusal; }
    QString statusText() const;
    QString previewText() const;
    // The files of the finished jobs are still being read.
    bool previewing() const { return m_read != nullptr; }
    QTableWidget *responsesTable() const { return m_table; }
    QTableWidget *previewTable() const { return m_preview; }

    // Jobs read for the preview at most: enough to see a rule work or fail.
    static constexpr int previewJobs = 50;
    // Columns of the preview before the responses: directory and loop.
    static constexpr int previewFixedColumns = 2;

private:
    // A row of the editor, without reading anything yet.
    void appendRow(const QString &name, const QString &source, const QString &rule);
    void refresh();
    void readPreview(const QList<Response> &responses);
    void showPreview(const JobTable &table);
    // A row's three texts, trimmed; all empty for a row not filled in yet.
    QStringList rowTexts(int row) const;

    Jobs m_jobs;
    QList<Response> m_valid; // one per filled row that reads
    QString m_refusal;
    bool m_refreshing = false;
    QPointer<QFutureWatcher<JobTable>> m_read; // the latest; earlier ones are dropped
    QTableWidget *m_table;
    QPushButton *m_add;
    QPushButton *m_remove;
    QLabel *m_status;
    QLabel *m_previewStatus;
    QTableWidget *m_preview;
    QDialogButtonBox *m_buttons;
};
