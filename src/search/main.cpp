// sleevebox-search: the desktop search provider of Sleevebox. D-Bus activation
// starts it; it reads only the search index file that Sleevebox writes while
// the user has desktop search switched on, never the library.
#include "core/base/product.h"
#include "platform/file_search_index.h"
#include "search/search_provider.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("ZQ8"));
    app.setApplicationName(QStringLiteral("Sleevebox"));
    using namespace sleevebox;

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "sleevebox-search: no session bus\n");
        return 1;
    }
    SearchProviderBus::registerTypes();
    ProviderIndex index(Product::applicationSupportFolder(Product::isPreview()) + SearchIndexFile::fileName);
    // The program installed beside this one, else the one on the path.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sleevebox"));
    RunningApp running(bus, QFileInfo::exists(beside) ? beside : QStringLiteral("sleevebox"));
    GnomeSearchProvider gnome(index, running);
    KRunnerProvider krunner(index, running);
    if (!bus.registerObject(SearchProviderBus::gnomePath, &gnome, QDBusConnection::ExportScriptableSlots)
        || !bus.registerObject(SearchProviderBus::krunnerPath, &krunner, QDBusConnection::ExportScriptableSlots)) {
        std::fprintf(stderr, "sleevebox-search: the search objects could not be registered\n");
        return 1;
    }
    // Another provider already serves this session.
    if (!bus.registerService(SearchProviderBus::serviceName))
        return 0;
    return app.exec();
}
