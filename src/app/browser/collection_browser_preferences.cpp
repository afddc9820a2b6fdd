/*
 * Turns the browser's view mode and letter grouping into entries of the settings store, keeping no
 * copy between calls.
 */
#include "app/browser/collection_browser_preferences.h"

#include "core/base/settings_store.h"

using namespace Qt::StringLiterals;

namespace sleevebox::CollectionBrowserPreferences {

QString viewMode(const SettingsStore &settings)
{
    return settings.value(viewModeKey).toString() == u"shelf"_s ? u"shelf"_s : u"table"_s;
}

void setViewMode(SettingsStore &settings, const QString &mode)
{
    // Stored as given; viewMode() reads back whatever is not "shelf" as the table.
    settings.setValue(viewModeKey, mode);
}

bool artistAlphabet(const SettingsStore &settings, const QString &browseKey)
{
    const QVariant stored = settings.value(u"zq8.sleevebox.artistAlphabet."_s + browseKey);
    // A plain toBool() would read an unset entry as false, so validity is checked first.
    return !stored.isValid() || stored.toBool();
}

void setArtistAlphabet(SettingsStore &settings, const QString &browseKey, bool enabled)
{
    settings.setValue(u"zq8.sleevebox.artistAlphabet."_s + browseKey, enabled);
}

} // namespace sleevebox::CollectionBrowserPreferences
