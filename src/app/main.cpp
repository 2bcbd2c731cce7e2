#include "quenlor.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Quenlor window;
    window.show();
    window.openWhenShown(app.arguments().mid(1));
    return app.exec();
}
