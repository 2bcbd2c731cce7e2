// The recent-files store and its File menu entries.
#include "main/quenlor.h"

#include "files/filekind.h"
#include "files/recentstore.h"
#include "ui_quenlor.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QScopedValueRollback>

void Quenlor::readRecentStore()
{
    const QScopedValueRollback guard(m_exeBoxGuard, true);
    const QString path = recentStorePath(m_user.settingsDir());
    const RecentRead read = ::readRecentStore(path);
    m_recentKnown = read.lists;
    if (read.exists) {
        m_recentFiles = read.lists.files;
        m_animatorExecutables = read.lists.executables;
    } else {
        ::writeRecentStore(path, {});
    }
    if (!m_animatorExecutables.contains(browseItem()))
        m_animatorExecutables.append(browseItem());
    for (const QString &file : std::as_const(m_recentFiles))
        addRecentAction(file);

    QComboBox *box = ui->FE_CBX_Animator_EXE;
    box->clear();
    box->addItems(m_animatorExecutables);
    box->setCurrentIndex(0);
    if (box->count() > 1)
        enableRun(true);
}

void Quenlor::writeRecentStore()
{
    // The box keeps its "Browse.." item; the list lets it go before a write.
    m_animatorExecutables.removeOne(browseItem());
    // A store we cannot write is not worth a message; the lists stay as they are.
    // Other windows write the same store: their entries are kept.
    mergeRecentStore(recentStorePath(m_user.settingsDir()), {m_recentFiles, m_animatorExecutables},
                     m_recentKnown);
}

void Quenlor::addRecentAction(const QString &path)
{
    auto *action = new QAction(path, this);
    connect(action, &QAction::triggered, this, [this, action] { triggerRecentFile(action); });
    // Quit stays the menu's last entry.
    ui->menuFile->insertAction(m_quitSeparator, action);
}

void Quenlor::addRecentFile(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!addRecentPath(m_recentFiles, absolute))
        return;
    addRecentAction(absolute);
    writeRecentStore();
}

int Quenlor::triggerRecentFile(QAction *action)
{
    const QString path = action->text();
    if (QFileInfo::exists(path)) {
        if (!maybeKeepChanges())
            return 1;
        // The menu opens what Open GUI saves; a plain state file is left alone.
        const FileKind kind = fileKindOf(path);
        if (kind == FileKind::Session)
            loadSessionFile(path);
        else if (kind == FileKind::CompressedState)
            loadGUISettings(path);
        return 1;
    }
    Message message;
    message.icon = QMessageBox::Warning;
    message.windowIcon = QStringLiteral(":/images/images/OpenSessionFile.ico");
    message.text =
        QStringLiteral("<span style=\"font-size:10pt; color:#aa0000\">Error : File doesn't exists<br/><b>") +
        path + QStringLiteral("</b><br/>Please check file and try again</span>");
    m_prompts->message(message);
    const qsizetype index = m_recentFiles.indexOf(path);
    if (index >= 0) {
        m_recentFiles.removeAt(index);
        ui->menuFile->removeAction(action);
        action->deleteLater();
    }
    writeRecentStore();
    return 1;
}
