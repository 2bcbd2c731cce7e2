/*
 * Starts the window, unless the first argument asks for the help or the version. Those are printed
 * and the program ends before QApplication is made, so they work where there is no display.
 */
#include "main/quenlor.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// The window's own two options, answered before any window or display is
// needed. Every other argument is left to the window.
int answerOption(const char *argument)
{
    if (std::strcmp(argument, "--help") == 0) {
        std::fputs("Usage: quenlor [FILE]\n"
                   "Opens the Quenlor window; FILE, when given, is opened in it.\n"
                   "\n"
                   "  FILE       a session file (.ses) or GUI state file (.sesb, .qxml)\n"
                   "  --help     show this help and exit\n"
                   "  --version  show the version and exit\n"
                   "\n"
                   "Runs from scripts: quenlor-batch --help.\n",
                   stdout);
        return 0;
    }
    if (std::strcmp(argument, "--version") == 0) {
        std::fputs("quenlor " QUENLOR_VERSION "\n", stdout);
        return 0;
    }
    // No exit status is negative, so main can tell "not answered" from a status of 0.
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Just the first argument is looked at: --help after a file name goes to the window.
    if (argc > 1) {
        const int answered = answerOption(argv[1]);
        // Output is buffered, so a full disk may show up at the flush; the status is then 1.
        if (answered >= 0)
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? answered : 1;
    }
    QApplication app(argc, argv);
    Quenlor window;
    window.show();
    window.openWhenShown(app.arguments().mid(1));
    return app.exec();
}
