#pragma once

#include "platform/directorywalk.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Ui {
class directorySelector;
}
class Prompts;
class QProgressDialog;

// Finds directories by a wildcard on their names below a chosen folder and
// hands back the ones the user picked (or all found, with none picked).
class directorySelector final : public QDialog
{
    Q_OBJECT

public:
    using Walk = std::function<DirectoryWalkResult(const QString &root, const QString &pattern,
                                                   const DirectoryWalkHooks &hooks)>;

    // `prompts` answers the folder picker and the stop message; without one the
    // dialog asks the real dialogs. It must outlive the dialog.
    explicit directorySelector(const QString &startDirectory, QWidget *parent = nullptr,
                               Prompts *prompts = nullptr);
    ~directorySelector() override;

    const QStringList &resultList() const { return m_resultList; }
    const QString &startDirectory() const { return m_startDirectory; }

    // Tests drive the walk (to press Stop at a known point) and the pace at
    // which pending events get their turn.
    void setWalk(Walk walk) { m_walk = std::move(walk); }
    void setEventInterval(int milliseconds) { m_eventInterval = milliseconds; }

public Q_SLOTS:
    int searchForDir();
    int selectDir();
    int pdCancel();
    void accept() override;

private:
    void letEventsIn(const DirectoryWalkProgress &progress);
    void fillResultTable();

    QString m_startDirectory;
    QStringList m_resultList;
    int m_stopFlag = 0;
    QProgressDialog *m_progressDialog = nullptr;
    std::unique_ptr<Ui::directorySelector> ui;

    std::unique_ptr<Prompts> m_ownPrompts;
    Prompts *m_prompts = nullptr;
    Walk m_walk;
    QElapsedTimer m_sinceEvents;
    int m_eventInterval = 50;
    bool m_searching = false;
};
