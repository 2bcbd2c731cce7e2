// What a desktop program is expected to have: mnemonics, Quit, Help, and a
// window that comes back as it was left.
#include "main/quenlor.h"

#include "ui_quenlor.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTextBrowser>

#include <algorithm>

namespace {

// Far more than a size and a splitter state ever take; anything larger is not ours.
constexpr qint64 layoutFileCap = 64 * 1024;

QString layoutFile(const QString &settingsDir)
{
    return QDir(settingsDir).filePath(QStringLiteral("window.ini"));
}

// Qt's splitter hands extra width to the other side while the first sits at
// its minimum, which the Looper Table does at the start; here the second
// side keeps its width whenever the first can take the change.
class WidthToFirst final : public QObject
{
public:
    explicit WidthToFirst(QSplitter &splitter)
        : QObject(&splitter)
        , m_splitter(splitter)
    {
        splitter.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_splitter && event->type() == QEvent::Show)
            m_laidOut = true;
        // The first layout, as the window opens, stays Qt's own.
        if (watched != &m_splitter || event->type() != QEvent::Resize || m_splitter.count() != 2 ||
            !m_laidOut)
            return false;
        const QList<int> before = m_splitter.sizes();
        // The splitter lays itself out first; its own handler is public through QObject.
        static_cast<QObject &>(m_splitter).event(event);
        const QList<int> after = m_splitter.sizes();
        const QWidget *first = m_splitter.widget(0);
        const int firstWidth = after.at(0) + after.at(1) - before.at(1);
        const int firstMinimum = std::max(first->minimumWidth(), first->minimumSizeHint().width());
        if (before.at(1) > 0 && after.at(0) > 0 && firstWidth >= firstMinimum && after.at(1) != before.at(1))
            m_splitter.setSizes({firstWidth, before.at(1)});
        return true;
    }

private:
    QSplitter &m_splitter;
    bool m_laidOut = false;
};

} // namespace

void Quenlor::buildDesktopMenus()
{
    // Alt and the letter opens the menu; the texts stay as they are.
    ui->menuFile->setTitle(QStringLiteral("&File"));
    ui->menuEdit->setTitle(QStringLiteral("&Edit"));
    ui->menuExecute->setTitle(QStringLiteral("E&xecute"));
    ui->menuOptions->setTitle(QStringLiteral("&Options"));

    // Recent files are inserted before this separator, so Quit stays last.
    m_quitSeparator = ui->menuFile->addSeparator();
    auto *quit = new QAction(QStringLiteral("&Quit"), this);
    quit->setObjectName(QStringLiteral("actionQuit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit->setMenuRole(QAction::QuitRole);
    // Closing asks about unsaved changes and waits for a run, as the window's close button does.
    connect(quit, &QAction::triggered, this, &QWidget::close);
    ui->menuFile->addAction(quit);

    QMenu *help = ui->centralMenuBar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("menuHelp"));
    QAction *manual = help->addAction(QStringLiteral("Quenlor &Manual"), this, &Quenlor::showManual);
    manual->setObjectName(QStringLiteral("actionManual"));
    manual->setShortcut(QKeySequence::HelpContents);
    help->addSeparator();
    QAction *about = help->addAction(QStringLiteral("&About Quenlor"), this, &Quenlor::showAbout);
    about->setObjectName(QStringLiteral("actionAbout"));
    about->setMenuRole(QAction::AboutRole);
}

int Quenlor::showAbout()
{
    Message message;
    message.icon = QMessageBox::Information;
    message.title = QStringLiteral("About Quenlor");
    message.text =
        QStringLiteral("<b>Quenlor ") + m_versionText +
        QStringLiteral("</b><br/>Runs batches of work in Animator.<br/><br/>Built with Qt ") +
        QStringLiteral(QT_VERSION_STR) + QStringLiteral(", running on Qt ") +
        QString::fromLatin1(qVersion()) +
        QStringLiteral(".<br/><br/>Licence: in-house software. It may be used and copied within the "
                       "organisation that develops it; ask its developers before passing it on.");
    m_prompts->message(message);
    return 1;
}

QString Quenlor::manualPath() const
{
    // Beside the program when built, under the installation prefix when installed.
    const QStringList candidates{m_appDir + QStringLiteral("/manual/README.md"),
                                 m_appDir + QStringLiteral("/../../share/quenlor/manual/README.md")};
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

int Quenlor::showManual()
{
    const QString path = manualPath();
    if (path.isEmpty()) {
        Message message;
        message.icon = QMessageBox::Warning;
        message.title = QStringLiteral("Quenlor Manual");
        message.text = QStringLiteral("The manual (README.md) is not installed beside the program.");
        m_prompts->message(message);
        return 0;
    }
    auto *manual = findChild<QTextBrowser *>(QStringLiteral("ManualWindow"));
    if (!manual) {
        manual = new QTextBrowser(this);
        manual->setWindowFlag(Qt::Window);
        manual->setObjectName(QStringLiteral("ManualWindow"));
        manual->setWindowTitle(QStringLiteral("Quenlor Manual"));
        manual->setOpenExternalLinks(true);
        manual->resize(760, 640);
    }
    manual->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
    manual->show();
    manual->raise();
    manual->activateWindow();
    return 1;
}

void Quenlor::giveTableTheExtraWidth()
{
    new WidthToFirst(*ui->QNL02_SPL_MainBox);
}

void Quenlor::restoreWindowLayout()
{
    const QFileInfo file(layoutFile(m_user.settingsDir()));
    // The first start, or a file that is not ours, keeps the form's layout.
    if (!file.isFile() || file.size() > layoutFileCap)
        return;
    const QSettings layout(file.filePath(), QSettings::IniFormat);
    QSize size = layout.value(QStringLiteral("window/size")).toSize();
    if (const QScreen *screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    if (size.isValid() && !size.isEmpty())
        resize(size);
    const QByteArray splitter = layout.value(QStringLiteral("window/splitter")).toByteArray();
    if (!splitter.isEmpty())
        ui->QNL02_SPL_MainBox->restoreState(splitter);
    if (layout.value(QStringLiteral("window/maximized")).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void Quenlor::saveWindowLayout()
{
    const QString path = layoutFile(m_user.settingsDir());
    const QFileInfo file(path);
    // Never written through a link or over something else of that name.
    if (file.isSymLink() || (file.exists() && !file.isFile()))
        return;
    QSettings layout(path, QSettings::IniFormat);
    const bool maximized = isMaximized();
    layout.setValue(QStringLiteral("window/maximized"), maximized);
    // A maximised window keeps the size it comes back to.
    layout.setValue(QStringLiteral("window/size"), maximized ? normalGeometry().size() : size());
    layout.setValue(QStringLiteral("window/splitter"), ui->QNL02_SPL_MainBox->saveState());
    layout.sync();
}
