/*
 * Gives the process its names and version, and decides whether it may run on the library whose
 * lock it is handed. The outcome of one acquire call becomes a yes or no: held and failed both let
 * the process continue, while the remaining state ends in a message box and a refusal.
 */
#include "app/shell/application.h"

#include "core/base/product.h"
#include "platform/instance_handover.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>

namespace sleevebox {

// A QSettings built without explicit names reads the two names set here, so this has to run before
// the first of those is created.
void configureApplicationIdentity(QCoreApplication &app)
{
    app.setOrganizationName(QStringLiteral("ZQ8"));
    app.setApplicationName(QStringLiteral("Sleevebox"));
    app.setApplicationVersion(Product::version());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Sleevebox"));
    // Outside a desktop session no icon theme is set; the symbols then come
    // from the theme every desktop ships.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

bool admitThisProcess(InstanceLock &lock)
{
    const InstanceLock::State state = lock.acquire();
    if (state == InstanceLock::State::held)
        return true;
    if (state == InstanceLock::State::failed) {
        // Nothing shows another process holds the library: it opens as before.
        std::fprintf(stderr, "Sleevebox: the library lock %s could not be taken: %s\n", qUtf8Printable(lock.path()),
            qUtf8Printable(lock.errorText()));
        return true;
    }
    const QString title = QCoreApplication::translate("Sleevebox", "Sleevebox is already running");
    const QString message = QCoreApplication::translate("Sleevebox",
        "Another Sleevebox has this library open, and it could not be asked to show its window. "
        "Switch to it, or quit it before starting Sleevebox again.");
    // Written before the box opens, since exec blocks until the user dismisses it. The box also
    // needs a QApplication, which must therefore exist before admitThisProcess is called.
    std::fprintf(stderr, "Sleevebox: %s %s\n", qUtf8Printable(title), qUtf8Printable(message));
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), title, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("already-running"));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(message);
    box.exec();
    return false;
}

} // namespace sleevebox
