#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace sleevebox {

// The file kinds of a complete backup, in the order the settings list them.
enum class CollectionBackupFormat {
    archive,
    json,
    csv,
    markdown,
};

inline constexpr std::array<CollectionBackupFormat, 4> collectionBackupFormats {
    CollectionBackupFormat::archive,
    CollectionBackupFormat::json,
    CollectionBackupFormat::csv,
    CollectionBackupFormat::markdown,
};

// "archive", "json", "csv", "markdown": the kind's raw text (also its id).
QString toString(CollectionBackupFormat format);
// "sleeveboxbackup", "json", "csv", "md".
QString fileExtension(CollectionBackupFormat format);
// "Archive", "JSON", "CSV", "Markdown".
QString label(CollectionBackupFormat format);
// `path` ending in the kind's extension: kept when it already does (in any
// case), else the extension is added to whatever name was typed, since the
// readers pick the kind by the extension alone.
QString withFileExtension(const QString &path, CollectionBackupFormat format);
// Exactly one of the four raw texts, compared case-sensitively.
std::optional<CollectionBackupFormat> collectionBackupFormat(QStringView rawValue);

} // namespace sleevebox
