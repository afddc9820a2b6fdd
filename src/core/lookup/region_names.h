#pragma once

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

// Names of regions as ICU knows them, independent of Qt's smaller table.
namespace sleevebox::RegionNames {

// The name of a region code ("GB", "de", "150") in a locale, or nothing when
// the text is no code or the locale has no name for it.
std::optional<QString> name(const QString &code, const QLocale &locale);
// The same in "en_US".
std::optional<QString> englishName(const QString &code);

// Every ISO 3166 two-letter region code, upper case, ascending.
const QList<QString> &isoRegionCodes();

} // namespace sleevebox::RegionNames
