#include "quenlor.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Quenlor window;
    window.openFromCommandLine(app.arguments().mid(1));
    window.show();
    return app.exec();
}
