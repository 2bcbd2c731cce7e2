/*
 * Puts the program's questions to the user through Qt's own dialogs. Each call waits for the
 * answer before it returns, and the file and folder pickers give an empty string when cancelled.
 * Only newDirectory() needs a dialog class of its own, whose accept() lets a name through that
 * does not exist yet.
 */
#include "dialogs/prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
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

namespace {

// Qt's own folder dialog turns a name that is not there yet away with
// "Directory not found"; here a new name in an existing folder is an answer.
class NewFolderDialog final : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;
    // value(0) gives an empty string when nothing is selected, where first() would need a list
    // with an entry.
    QString chosen() const { return m_new.isEmpty() ? selectedFiles().value(0) : m_new; }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.size() == 1) {
            const QFileInfo info(files.constFirst());
            // exists() follows links, so a link to a missing target counts as absent and needs the
            // second test. "/runs/new" passes when "/runs" is a directory; if that is missing too,
            // Qt's own accept() decides.
            if (!info.exists() && !info.isSymLink() && QFileInfo(info.absolutePath()).isDir()) {
                m_new = info.absoluteFilePath();
                // Goes past QFileDialog::accept(), which would turn the missing folder away.
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    QString m_new;
};

} // namespace

// The folder returned may not exist, and nothing here creates it.
QString QtPrompts::newDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    NewFolderDialog dialog(parent, caption, dir);
    dialog.setObjectName(QStringLiteral("NewFolderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Folder:"));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosen();
}

QMessageBox::StandardButton QtPrompts::message(const Message &message)
{
    // Without parent, as the program's messages always were: they stay usable
    // even when the main window is busy.
    QMessageBox box;
    box.setIcon(message.icon);
    box.setWindowTitle(message.title);
    // The text is read as HTML, so callers must escape angle brackets and ampersands meant
    // literally.
    box.setTextFormat(Qt::RichText);
    box.setText(message.text);
    if (!message.informativeText.isEmpty())
        box.setInformativeText(message.informativeText);
    box.setStandardButtons(message.buttons);
    if (message.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(message.defaultButton);
    if (!message.windowIcon.isEmpty())
        box.setWindowIcon(QIcon(message.windowIcon));
    // Only standard buttons are added, so the int from exec() is one of their values.
    return QMessageBox::StandardButton(box.exec());
}

int QtPrompts::exec(QDialog &dialog)
{
    return dialog.exec();
}
