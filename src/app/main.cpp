#include "app/application.h"
#include "app/main_window.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    sleevebox::configureApplicationIdentity(app);

    sleevebox::MainWindow window;
    window.show();
    return app.exec();
}
