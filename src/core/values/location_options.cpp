/*
 * Turns storage-location names into comparison keys and cleans lists in one pass, checking each
 * key against a set of those already seen.
 */
#include "core/values/location_options.h"

#include "core/values/text.h"

#include <QSet>

namespace sleevebox::LocationOptions {

QString key(const QString &name)
{
    return Text::folded(Text::trimmed(name), Text::Fold::caseAndDiacriticInsensitive, Text::posixLocale());
}

QStringList normalized(const QStringList &names)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &name : names) {
        const QString cleaned = Text::trimmed(name);
        if (cleaned.isEmpty())
            continue;
        // Folds the already trimmed text with the same arguments as key(); if the two differed,
        // lists would merge other names than key() matches.
        QString nameKey = Text::folded(cleaned, Text::Fold::caseAndDiacriticInsensitive, Text::posixLocale());
        if (seen.contains(nameKey))
            continue;
        seen.insert(std::move(nameKey));
        result.append(cleaned);
    }
    return result;
}

} // namespace sleevebox::LocationOptions
