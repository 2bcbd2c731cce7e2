// quenlor-askpass: what ssh runs (through SSH_ASKPASS) when Quenlor's window
// has no terminal to ask on. It prints the answer on standard output, the
// way ssh expects; a closed dialog answers nothing and ends with 1.
#include "dialogs/askpassdialog.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString prompt = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Password:");
    // Quenlor names the host it started ssh for; the prompt is the server's.
    const QString host = qEnvironmentVariable("QUENLOR_SSH_HOST");
    // A host key is shown whole and taken only when the user says so.
    const bool confirm = prompt.contains(QLatin1String("(yes/no")) ||
                         qEnvironmentVariable("SSH_ASKPASS_PROMPT") == QLatin1String("confirm");
    AskpassDialog dialog(prompt, host, confirm);
#ifdef Q_OS_UNIX
    // The ssh that asked may be gone (cancelled, timed out): nobody is left
    // to take the answer, and the dialog goes with it.
    const pid_t asker = ::getppid();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &dialog, [&dialog, asker] {
        if (::getppid() != asker)
            dialog.reject();
    });
    watch.start(250);
#endif
    const bool yes = dialog.exec() == QDialog::Accepted;
    QTextStream out(stdout);
    if (confirm)
        out << (yes ? "yes" : "no") << '\n';
    else if (yes)
        out << dialog.answer() << '\n';
    return yes ? 0 : 1;
}
