/*
 * Keeps the texts of each backup format in one table indexed by the enum value, looks a format up
 * from its raw text, and completes a path with the format's extension.
 */
#include "core/backup/collection_backup_format.h"

#include "core/values/enum_text.h"

namespace sleevebox {

namespace {

struct FormatTexts {
    const char16_t *raw;
    const char16_t *extension;
    const char16_t *label;
};

// In the order of the enumeration.
constexpr FormatTexts formatTexts[] = {
    { u"archive", u"sleeveboxbackup", u"Archive" },
    { u"json", u"json", u"JSON" },
    { u"csv", u"csv", u"CSV" },
    { u"markdown", u"md", u"Markdown" },
};

const FormatTexts &textsOf(CollectionBackupFormat format)
{
    // The enum's integer value is the row index, so enumerators and rows must change together.
    return formatTexts[int(format)];
}

} // namespace

QString toString(CollectionBackupFormat format)
{
    return QString::fromUtf16(textsOf(format).raw);
}

QString fileExtension(CollectionBackupFormat format)
{
    return QString::fromUtf16(textsOf(format).extension);
}

QString label(CollectionBackupFormat format)
{
    return QString::fromUtf16(textsOf(format).label);
}

QString withFileExtension(const QString &path, CollectionBackupFormat format)
{
    const QString extension = fileExtension(format);
    const qsizetype slash = path.lastIndexOf(u'/');
    // Without a slash lastIndexOf gives -1, so the slice starts at 0 and covers the whole path.
    const QStringView name = QStringView(path).sliced(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot doesn't count as an extension: for JSON, ".json" becomes ".json.json", while
    // "a.JSON" is returned unchanged.
    if (dot > 0 && name.sliced(dot + 1).compare(extension, Qt::CaseInsensitive) == 0)
        return path;
    // A different extension is kept, so "a.txt" becomes "a.txt.csv"; "a." becomes "a.csv" without
    // a second dot.
    return path.endsWith(u'.') ? QString(path + extension) : QString(path + u'.' + extension);
}

std::optional<CollectionBackupFormat> collectionBackupFormat(QStringView rawValue)
{
    return enumFromText<CollectionBackupFormat>(rawValue, collectionBackupFormats);
}

} // namespace sleevebox
