#include "core/sales/for_sale_tag.h"

#include "core/values/tag_normalizer.h"

namespace sleevebox::ForSaleTag {

QString text()
{
    return QStringLiteral("For Sale");
}

bool matches(const QString &tag)
{
    return TagNormalizer::key(tag) == TagNormalizer::key(text());
}

bool isIn(const QStringList &tags)
{
    for (const QString &tag : tags) {
        if (matches(tag))
            return true;
    }
    return false;
}

QStringList removed(const QStringList &tags)
{
    QStringList result;
    result.reserve(tags.size());
    for (const QString &tag : tags) {
        if (!matches(tag))
            result.append(tag);
    }
    return result;
}

QStringList appended(const QStringList &tags)
{
    QStringList result = removed(tags);
    result.append(text());
    return result;
}

} // namespace sleevebox::ForSaleTag
