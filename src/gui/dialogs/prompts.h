#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

// A message box as the program asks it; the answer is the button pressed.
struct Message
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString informativeText;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString windowIcon; // resource path, empty for none
};

// Every modal question of the program goes through here, so tests can answer
// them without a person. Empty strings mean "cancelled".
class Prompts
{
public:
    virtual ~Prompts() = default;

    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) = 0;
    // A folder that may not exist yet: the caller makes it.
    virtual QString newDirectory(QWidget *parent, const QString &caption, const QString &dir)
    {
        return existingDirectory(parent, caption, dir);
    }
    virtual QMessageBox::StandardButton message(const Message &message) = 0;
    // Runs a dialog modally; returns QDialog::Accepted or QDialog::Rejected.
    virtual int exec(QDialog &dialog) = 0;
};

// The real dialogs.
class QtPrompts final : public Prompts
{
public:
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) override;
    QString newDirectory(QWidget *parent, const QString &caption, const QString &dir) override;
    QMessageBox::StandardButton message(const Message &message) override;
    int exec(QDialog &dialog) override;
};
