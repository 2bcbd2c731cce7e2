// The session viewer and Save Session File.
#include "main/quenlor.h"

#include "dialogs/showsessionfile.h"
#include "looper/loopertable.h"
#include "session/sessionwriter.h"
#include "ui_quenlor.h"

#include <QFileInfo>
#include <QProgressBar>

void Quenlor::createSessionViewer()
{
    // No parent: the viewer is its own window, modal to the whole program.
    m_sessionViewer = std::make_unique<showSessionFile>();
    m_sessionViewer->setPrompts([this]() -> Prompts & { return *m_prompts; });
}

void Quenlor::onSessionParsed()
{
    m_sessionViewer->setSession(m_session);
}

void Quenlor::clearSessionViewer()
{
    m_sessionViewer->setViewerLines({});
}

int Quenlor::triggerShowSesFile()
{
    if (m_sessionViewer->viewerLines().isEmpty())
        return 1;
    m_sessionViewer->refill();
    if (m_prompts->exec(*m_sessionViewer) != QDialog::Accepted)
        return 1;
    // Parsing again empties the loops and the directories: not without a word.
    if (!maybeKeepChanges())
        return 1;
    // Update Session always parses again, also when nothing changed or the
    // question was declined, so the session starts afresh either way.
    parseSessionFile(QStringList{m_sessionFilePath} + m_sessionViewer->viewerLines(), 2);
    setModified(true);
    return 1;
}

int Quenlor::saveSessionFile()
{
    QProgressBar *progress = ui->QNL05_PBR_Process;
    progress->setMaximum(1);
    if (!m_looper->hasCells()) {
        progress->reset();
        return 0;
    }
    QString path = m_prompts->saveFileName(this, QStringLiteral("Animator Session File.."), m_lastDir,
                                           QStringLiteral("Session File (*.SES *.ses)"));
    if (path.isEmpty()) {
        progress->reset();
        return 0;
    }
    if (!path.endsWith(QStringLiteral(".ses"), Qt::CaseInsensitive))
        path += QStringLiteral(".ses");
    m_lastDir = QFileInfo(path).absolutePath();

    // One pass of the lines is written, so the bar counts lines and fills.
    // An empty session keeps a maximum of 1: 0 would turn the bar busy.
    progress->setMaximum(qMax(1, int(m_session.lineCount())));
    progress->setValue(0);
    const SessionWriteResult written =
        writeSessionFile(path, m_session, [progress](int lines) { progress->setValue(lines); });
    progress->setValue(0);

    if (!written) {
        Message failed;
        failed.icon = QMessageBox::Warning;
        failed.title = QStringLiteral("Error Saving File..");
        failed.text =
            QStringLiteral("<span style=\"font-size:10pt; color:#aa0000\">Error : Can't save Session "
                           "File<br/><b>") +
            path.toHtmlEscaped() + QStringLiteral("</b><br/>Please check file and try again</span>");
        failed.informativeText = written.error;
        failed.windowIcon = QStringLiteral(":/images/images/save.ico");
        m_prompts->message(failed);
    }
    return 1;
}
