/*
 * Stands in for the dialogs a user would answer, so window code can run unattended in a test. A
 * test fills the queues before it triggers the action; each question is first recorded in asked
 * and then takes the front answer of its queue. With an empty queue the test is marked failed and
 * a fallback value goes back to the caller.
 */
#pragma once

#include "dialogs/prompts.h"

#include <QDialog>
#include <QList>
#include <QQueue>
#include <QStringList>
#include <QTest>

#include <functional>

// Answers the program's questions from a script and records what was asked.
// A question the script has no answer for fails the test instead of blocking.
class ScriptedPrompts final : public Prompts
{
public:
    // Fields that a kind has no use for stay empty; for a message box the caption is its title,
    // for a dialog its window title.
    struct Asked
    {
        QString kind; // "open", "save", "dir", "newdir", "message", "exec"
        QString caption;
        QString dir;
        QString filter;
        Message message;
        QString dialogName;
    };

    // One queue serves all four kinds of file question, so answers must be queued in the order the
    // questions come, whatever their kind.
    QQueue<QString> fileAnswers;                         // open/save/dir, in order
    QQueue<QMessageBox::StandardButton> messageAnswers;  // message boxes, in order
    // Each answer is a function that receives the dialog, so it can fill in or inspect its widgets
    // before returning the result code.
    QQueue<std::function<int(QDialog &)>> dialogAnswers; // dialogs, in order
    QList<Asked> asked;

    QString openFileName(QWidget *, const QString &caption, const QString &dir,
                         const QString &filter) override
    {
        asked.append({QStringLiteral("open"), caption, dir, filter, {}, {}});
        return nextFile();
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &dir,
                         const QString &filter) override
    {
        asked.append({QStringLiteral("save"), caption, dir, filter, {}, {}});
        return nextFile();
    }
    QString existingDirectory(QWidget *, const QString &caption, const QString &dir) override
    {
        asked.append({QStringLiteral("dir"), caption, dir, {}, {}, {}});
        return nextFile();
    }
    QString newDirectory(QWidget *, const QString &caption, const QString &dir) override
    {
        asked.append({QStringLiteral("newdir"), caption, dir, {}, {}, {}});
        return nextFile();
    }
    QMessageBox::StandardButton message(const Message &message) override
    {
        asked.append({QStringLiteral("message"), message.title, {}, {}, message, {}});
        if (messageAnswers.isEmpty()) {
            // qFail only records the failure and does not leave this function, so a button still
            // has to be returned.
            QTest::qFail(
                qPrintable(QStringLiteral("unexpected message box: %1: %2").arg(message.title, message.text)),
                __FILE__, __LINE__);
            return QMessageBox::Cancel;
        }
        return messageAnswers.dequeue();
    }
    int exec(QDialog &dialog) override
    {
        // Recorded before the answer runs, so title and object name are those the dialog had when
        // it was opened.
        asked.append({QStringLiteral("exec"), dialog.windowTitle(), {}, {}, {}, dialog.objectName()});
        if (dialogAnswers.isEmpty()) {
            QTest::qFail("unexpected dialog", __FILE__, __LINE__);
            return QDialog::Rejected;
        }
        // The answer leaves the queue before it is called, so a dialog opened from within it takes
        // the next one.
        return dialogAnswers.dequeue()(dialog);
    }

    QList<Asked> messages() const
    {
        QList<Asked> found;
        for (const Asked &a : asked)
            if (a.kind == QLatin1String("message"))
                found.append(a);
        return found;
    }

private:
    // The callers record their question first, so an unanswered one is still found in asked.
    QString nextFile()
    {
        if (fileAnswers.isEmpty()) {
            QTest::qFail("unexpected file dialog", __FILE__, __LINE__);
            return {};
        }
        return fileAnswers.dequeue();
    }
};
