/*
 * Shows session lines in an editable list and hands the edited ones back through viewerLines. The
 * lines come from setViewerLines or from a Session, and refill puts them into the list, so it has
 * to follow either setter. An edit passes through applyColourRule, which compares the row with its
 * original line and keeps m_changedRows and the background in step. accept takes the list over
 * only if rows have changed and the question is answered with Ok.
 */
#include "dialogs/showsessionfile.h"

#include "dialogs/prompts.h"
#include "main/palettefit.h"
#include "ui_showsessionfile.h"

#include <QBrush>
#include <QColor>
#include <QListWidget>
#include <QPushButton>

namespace {

const QChar commentCharacter = u'$';

} // namespace

showSessionFile::showSessionFile(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::showSessionFile>())
{
    // Qt needs this call when resources are linked in from a static library; it comes before
    // setupUi so the form finds them.
    Q_INIT_RESOURCE(resources);
    ui->setupUi(this);
    connect(ui->BF02_PB_UpdateSession, &QPushButton::clicked, this, &showSessionFile::accept);
    connect(ui->BF04_PB_Comment, &QPushButton::clicked, this, &showSessionFile::Comment);
    connect(ui->BF05_PB_unComment, &QPushButton::clicked, this, &showSessionFile::unComment);
    connect(ui->BF06_PB_Reset, &QPushButton::clicked, this, &showSessionFile::Reset);
    connect(ui->BF99_PB_Done, &QPushButton::clicked, this, &showSessionFile::reject);
    connect(ui->LF_LW_SessionContent, &QListWidget::itemChanged, this, &showSessionFile::lineItemChanged);
}

showSessionFile::~showSessionFile() = default;

void showSessionFile::setPrompts(std::function<Prompts &()> prompts)
{
    m_prompts = std::move(prompts);
}

Prompts &showSessionFile::prompts()
{
    // Asked anew on each use, so a replaced Prompts takes effect; the real dialogs serve when no
    // function was set.
    if (m_prompts)
        return m_prompts();
    static QtPrompts real;
    return real;
}

void showSessionFile::setViewerLines(const QStringList &lines)
{
    m_session.reset();
    m_viewerLines = lines;
}

void showSessionFile::setSession(const Session &session)
{
    m_viewerLines.clear();
    m_session = session;
}

// The first call after setSession converts the session and lets it go; later calls return the
// stored list. Each setter clears the other source, so old lines cannot come back.
const QStringList &showSessionFile::viewerLines() const
{
    if (m_session) {
        m_viewerLines = m_session->viewerLines();
        m_session.reset();
    }
    return m_viewerLines;
}

void showSessionFile::refill()
{
    QListWidget *list = ui->LF_LW_SessionContent;
    list->clear();
    m_changedRows.clear();
    for (const QString &line : viewerLines()) {
        // Set up before it joins the list, so building it reports no change.
        auto *item = new QListWidgetItem(line);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setBackground(viewerRowColours(palette()).unchanged);
        list->addItem(item);
    }
}

// Takes the text as an argument because Comment and unComment call this before the item has it. A
// row put back to its original line is no longer counted as changed.
void showSessionFile::applyColourRule(QListWidgetItem *item, const QString &text)
{
    const int row = ui->LF_LW_SessionContent->row(item);
    if (row < 0)
        return;
    const QStringList &lines = viewerLines();
    if (row >= lines.size() || text != lines.at(row)) {
        m_changedRows.insert(row, row);
        item->setBackground(viewerRowColours(palette()).changed);
    } else {
        m_changedRows.remove(row);
        item->setBackground(viewerRowColours(palette()).unchanged);
    }
}

int showSessionFile::Comment()
{
    const QList<QListWidgetItem *> selected = ui->LF_LW_SessionContent->selectedItems();
    for (QListWidgetItem *item : selected) {
        const QString text = commentCharacter + item->text();
        applyColourRule(item, text);
        item->setText(text);
    }
    return 1;
}

int showSessionFile::lineItemChanged(QListWidgetItem *item)
{
    // Setting the same background again is no change to the list, so the
    // change this reports back ends here.
    applyColourRule(item, item->text());
    return 1;
}

int showSessionFile::unComment()
{
    const QList<QListWidgetItem *> selected = ui->LF_LW_SessionContent->selectedItems();
    for (QListWidgetItem *item : selected) {
        QString text = item->text();
        // Takes off one character at most: "$$x" becomes "$x", and a line without it stays as it
        // is.
        if (text.startsWith(commentCharacter))
            text.remove(0, 1);
        applyColourRule(item, text);
        item->setText(text);
    }
    return 1;
}

int showSessionFile::Reset()
{
    refill();
    return 1;
}

void showSessionFile::accept()
{
    if (!m_changedRows.isEmpty()) {
        Message question;
        question.icon = QMessageBox::Question;
        question.title = windowTitle();
        question.text = QStringLiteral("This will update the content of Session File");
        question.informativeText =
            QStringLiteral("The session is read again: the loops, their values and the run directories "
                           "are emptied.<br/><b>Are you sure?</b>");
        question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
        if (prompts().message(question) == QMessageBox::Ok) {
            QListWidget *list = ui->LF_LW_SessionContent;
            QStringList lines;
            lines.reserve(list->count());
            for (int row = 0; row < list->count(); ++row)
                lines.append(list->item(row)->text());
            // A session still held here would make viewerLines build the old lines over the edited
            // ones.
            m_session.reset();
            m_viewerLines = lines;
        }
    }
    QDialog::accept();
}
