/*
 * Builds the window that puts one question from ssh to the user and keeps what was typed. The
 * constructor lays out a host line, the question, and either Yes and No or a password field;
 * answer() reads that field once the dialog has been run. Host and question pass through
 * shownText() before they reach a label.
 */
#include "dialogs/askpassdialog.h"

#include "files/regularfile.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The format is fixed before the text is set: with Qt's automatic detection, text that looks like
// HTML would be rendered instead of shown as typed.
QLabel *plainLabel(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

} // namespace

AskpassDialog::AskpassDialog(const QString &prompt, const QString &host, bool confirm, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(host.isEmpty() ? QStringLiteral("ssh") : QStringLiteral("ssh - %1").arg(shownText(host)));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(host.isEmpty() ? QStringLiteral("ssh asks:")
                                                : QStringLiteral("ssh to %1 asks:").arg(shownText(host)),
                                 QStringLiteral("askpassHost"), this));
    // Line breaks are the server's layout; other control characters are shown.
    QString shown;
    // The break is put back before a line once there is text to follow, so "a\n\nb" keeps its
    // blank line in the middle.
    for (const QString &line : prompt.split(u'\n'))
        shown += (shown.isEmpty() ? QString() : QStringLiteral("\n")) + shownText(line);
    layout->addWidget(plainLabel(shown, QStringLiteral("askpassPrompt"), this));
    auto *buttons = new QDialogButtonBox(this);
    if (confirm) {
        buttons->setStandardButtons(QDialogButtonBox::Yes | QDialogButtonBox::No);
        // Enter pressed without reading must not confirm.
        buttons->button(QDialogButtonBox::No)->setDefault(true);
        connect(buttons->button(QDialogButtonBox::Yes), &QPushButton::clicked, this, &QDialog::accept);
        connect(buttons->button(QDialogButtonBox::No), &QPushButton::clicked, this, &QDialog::reject);
    } else {
        m_answer = new QLineEdit(this);
        m_answer->setObjectName(QStringLiteral("askpassAnswer"));
        m_answer->setEchoMode(QLineEdit::Password);
        layout->addWidget(m_answer);
        buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    layout->addWidget(buttons);
}

QString AskpassDialog::answer() const
{
    // The field exists only when `confirm` is false. Its text is returned after Cancel too, so the
    // dialog's result has to be checked first.
    return m_answer ? m_answer->text() : QString();
}
