// The run directory list.
#include "main/quenlor.h"

#include "dialogs/directoryselector.h"
#include "platform/directorywalk.h"
#include "runs/runengine.h"
#include "ui_quenlor.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QTableWidget>

namespace {

// Keeps the run directories as rows of a two-column table, the folder's own name in column 0 and
// its parent path in column 1. Directories picked in the dialog and single ones given to
// appendDirectoryRow() become rows through the same helper, and runDirectories() joins the two
// cells into paths again. The table widget is the only store here, so the order of its rows is the
// order of the directories handed out.
void addDirectoryRow(QTableWidget *list, const QString &absolutePath)
{
    // Cleaning drops a trailing slash, which would leave fileName() empty: "/data/run1/" becomes
    // "/data/run1" and gives "run1" and "/data".
    const QFileInfo info(QDir::cleanPath(absolutePath));
    const QFont font(QStringLiteral("Tahoma"), 10);
    auto *name = new QTableWidgetItem(info.fileName());
    name->setFont(font);
    name->setIcon(QIcon(QStringLiteral(":/images/images/folder_open.gif")));
    auto *path = new QTableWidgetItem(info.absolutePath());
    path->setFont(font);
    const int row = list->rowCount();
    // The row has to exist before setItem(), which then hands the items to the table to own.
    list->setRowCount(row + 1);
    list->setItem(row, 0, name);
    list->setItem(row, 1, path);
}

// Sizing to contents looks at every row; after a batch once is enough, the
// widths come out the same.
void fitDirectoryList(QTableWidget *list)
{
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    list->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    list->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
}

QString refusedText(const QStringList &refused)
{
    QString text = QStringLiteral("<span style=\" font-size:10pt; color:#aa0000;\">"
                                  "Not added: a run cannot change into a directory whose path holds a "
                                  "single quote, a \";\" or a line break.</span>");
    for (const QString &path : refused) {
        // Escaped before the tags go in, or the tags would be escaped too. Line breaks become a
        // visible \n or \r, since HTML would show them as mere spaces.
        QString shown = path.toHtmlEscaped();
        shown.replace(u'\n', QStringLiteral("<b>\\n</b>"));
        shown.replace(u'\r', QStringLiteral("<b>\\r</b>"));
        text += QStringLiteral("<br>") + shown;
    }
    return text;
}

} // namespace

int Quenlor::directoryCollect()
{
    directorySelector dialog(m_lastDir, nullptr, m_prompts.get());
    if (m_prompts->exec(dialog) != QDialog::Accepted)
        return 0;

    QTableWidget *list = ui->DL_TBW_DirList;
    QStringList refused;
    for (const QString &path : dialog.resultList()) {
        // A refused path does not stop the others; the refused ones are gathered for one message
        // after the loop.
        if (isSafeRunDirectory(path))
            addDirectoryRow(list, path);
        else
            refused.append(path);
    }
    fitDirectoryList(list);
    list->setHorizontalHeaderLabels({QStringLiteral("Directory Name"), QStringLiteral("Directory Path")});

    if (!refused.isEmpty()) {
        Message message;
        message.icon = QMessageBox::Warning;
        message.text = refusedText(refused);
        m_prompts->message(message);
    }
    return 1;
}

int Quenlor::directoryRemove()
{
    QTableWidget *list = ui->DL_TBW_DirList;
    const QItemSelectionModel *selection = list->selectionModel();
    // Bottom up, because removing a row moves those below it: with rows 1 and 2 selected, going
    // down would remove 1 and then miss the old 2, now at 1.
    for (int row = list->rowCount() - 1; row >= 0; --row) {
        if (selection->isSelected(list->model()->index(row, 0)))
            list->removeRow(row);
    }
    return 1;
}

void Quenlor::appendDirectoryRow(const QString &absolutePath)
{
    addDirectoryRow(ui->DL_TBW_DirList, absolutePath);
    fitDirectoryList(ui->DL_TBW_DirList);
}

QStringList Quenlor::runDirectories() const
{
    const QTableWidget *list = ui->DL_TBW_DirList;
    QStringList directories;
    directories.reserve(list->rowCount());
    for (int row = 0; row < list->rowCount(); ++row) {
        const QTableWidgetItem *name = list->item(row, 0);
        const QTableWidgetItem *path = list->item(row, 1);
        // A missing cell counts as empty text, so the result keeps one entry per row.
        directories.append(
            joinDirectoryPath(path ? path->text() : QString(), name ? name->text() : QString()));
    }
    return directories;
}
