// quenlor-askpass: what ssh runs (through SSH_ASKPASS) when Quenlor's window
// has no terminal to ask on. It prints the answer on standard output, the
// way ssh expects; a closed dialog answers nothing and ends with 1.
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString prompt = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Password:");
    QTextStream out(stdout);
    // A host key is shown whole and taken only when the user says so.
    if (prompt.contains(QLatin1String("(yes/no")) ||
        qEnvironmentVariable("SSH_ASKPASS_PROMPT") == QLatin1String("confirm")) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("ssh"), prompt,
                        QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        const bool yes = box.exec() == QMessageBox::Yes;
        out << (yes ? "yes" : "no") << '\n';
        return yes ? 0 : 1;
    }
    bool ok = false;
    const QString answer =
        QInputDialog::getText(nullptr, QStringLiteral("ssh"), prompt, QLineEdit::Password, QString(), &ok);
    if (!ok)
        return 1;
    out << answer << '\n';
    return 0;
}
