#pragma once

#include <QString>

namespace sleevebox {

class SettingsStore;

// The collection browser's preferences in the user's settings.
namespace CollectionBrowserPreferences {

inline const QString viewModeKey = QStringLiteral("zq8.sleevebox.collectionViewMode");

// "table" unless the stored text is exactly "shelf".
QString viewMode(const SettingsStore &settings);
void setViewMode(SettingsStore &settings, const QString &mode);
// Letter sections wanted in a browse context; true when never set.
bool artistAlphabet(const SettingsStore &settings, const QString &browseKey);
void setArtistAlphabet(SettingsStore &settings, const QString &browseKey, bool enabled);

} // namespace CollectionBrowserPreferences

} // namespace sleevebox
