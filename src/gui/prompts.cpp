/*
 * Puts the program's questions on screen with Qt's standard file choosers, message boxes and modal
 * dialogs. Each call blocks until the user answers and hands the answer straight back. A cancelled
 * file or folder chooser yields a null string, so callers test isEmpty() before using the path.
 */
#include "prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QIcon>

QString QtPrompts::openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtPrompts::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString QtPrompts::existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QMessageBox::StandardButton QtPrompts::message(const Message &message)
{
    // Without parent, as the program's messages always were: they stay usable
    // even when the main window is busy.
    QMessageBox box;
    box.setIcon(message.icon);
    box.setWindowTitle(message.title);
    // The text is read as HTML, so a caller that inserts a path or other plain text has to escape
    // it first, as saveSessionFile does with toHtmlEscaped().
    box.setTextFormat(Qt::RichText);
    box.setText(message.text);
    if (!message.informativeText.isEmpty())
        box.setInformativeText(message.informativeText);
    box.setStandardButtons(message.buttons);
    if (message.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(message.defaultButton);
    if (!message.windowIcon.isEmpty())
        box.setWindowIcon(QIcon(message.windowIcon));
    return QMessageBox::StandardButton(box.exec());
}

int QtPrompts::exec(QDialog &dialog)
{
    return dialog.exec();
}
