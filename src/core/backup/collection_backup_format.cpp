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

std::optional<CollectionBackupFormat> collectionBackupFormat(QStringView rawValue)
{
    return enumFromText<CollectionBackupFormat>(rawValue, collectionBackupFormats);
}

} // namespace sleevebox
