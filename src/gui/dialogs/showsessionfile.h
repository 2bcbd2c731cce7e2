#pragma once

#include "session/session.h"

#include <QDialog>
#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class showSessionFile;
}
class Prompts;
class QListWidgetItem;

// The loaded session's lines, editable before they are parsed again. The
// dialog never writes a file; Update Session hands the lines back.
class showSessionFile final : public QDialog
{
    Q_OBJECT

public:
    explicit showSessionFile(QWidget *parent = nullptr);
    ~showSessionFile() override;

    // The confirmation goes through the main window's current Prompts, which
    // tests replace after the dialog was made.
    void setPrompts(std::function<Prompts &()> prompts);

    const QStringList &viewerLines() const;
    void setViewerLines(const QStringList &lines);
    // The session's lines as read, made when the viewer first needs them: a
    // session is opened far more often than it is looked at.
    void setSession(const Session &session);
    bool hasChangedRows() const { return !m_changedRows.isEmpty(); }

    // Rebuilds the list from the viewer lines: every edit is gone.
    void refill();

    void accept() override;

public Q_SLOTS:
    int Comment();
    int lineItemChanged(QListWidgetItem *item);
    int unComment();
    int Reset();

private:
    Prompts &prompts();
    void applyColourRule(QListWidgetItem *item, const QString &text);

    mutable QStringList m_viewerLines;
    mutable std::optional<Session> m_session;
    QMap<int, int> m_changedRows; // used as a set of row indexes
    std::unique_ptr<Ui::showSessionFile> ui;
    std::function<Prompts &()> m_prompts;
};
