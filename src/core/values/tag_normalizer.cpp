#include "core/values/tag_normalizer.h"

#include "core/values/text.h"

#include <QSet>

namespace sleevebox::TagNormalizer {

QString key(const QString &tag)
{
    return Text::lowercased(Text::folded(Text::trimmed(tag), Text::Fold::caseAndDiacriticInsensitive));
}

QStringList normalized(const QStringList &tags)
{
    QStringList result;
    QSet<QString> seen;
    const QLocale locale; // one lookup of the current locale for the whole list
    for (const QString &tag : tags) {
        const QString cleaned = Text::trimmed(tag);
        if (cleaned.isEmpty())
            continue;
        QString tagKey = Text::lowercased(Text::folded(cleaned, Text::Fold::caseAndDiacriticInsensitive, locale));
        if (seen.contains(tagKey))
            continue;
        seen.insert(std::move(tagKey));
        result.append(cleaned);
    }
    return result;
}

} // namespace sleevebox::TagNormalizer
