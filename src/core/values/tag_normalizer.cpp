#include "core/values/tag_normalizer.h"

#include "core/values/text.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>

namespace sleevebox::TagNormalizer {

QString key(const QString &tag)
{
    return Text::lowercased(Text::folded(Text::trimmed(tag), Text::Fold::caseAndDiacriticInsensitive));
}

namespace {

// A library has few distinct tags, asked after again and again (each drop,
// each edit): each thread remembers their keys under one locale.
const QString &cachedKey(const QString &cleaned, const QLocale &locale)
{
    struct Keys {
        QLocale locale;
        QHash<QString, QString> known;
    };
    thread_local Keys keys;
    if (locale != keys.locale)
        keys = Keys { locale, {} };
    auto found = keys.known.constFind(cleaned);
    if (found == keys.known.cend()) {
        if (keys.known.size() >= 4096)
            keys.known.clear();
        found = keys.known.insert(
            cleaned, Text::lowercased(Text::folded(cleaned, Text::Fold::caseAndDiacriticInsensitive, locale)));
    }
    return *found;
}

} // namespace

QStringList normalized(const QStringList &tags)
{
    // A lone tag has nothing to repeat: no keys to fold.
    if (tags.size() == 1) {
        const QString cleaned = Text::trimmed(tags.first());
        return cleaned.isEmpty() ? QStringList() : QStringList { cleaned };
    }
    QStringList result;
    // Copies carry a handful of tags: a short list beats a hash set, which
    // only long lists (linear time whatever a file holds) need.
    const bool few = tags.size() <= 16;
    QVarLengthArray<QString, 16> seenFew;
    QSet<QString> seenMany;
    const QLocale locale; // one lookup of the current locale for the whole list
    for (const QString &tag : tags) {
        const QString cleaned = Text::trimmed(tag);
        if (cleaned.isEmpty())
            continue;
        QString tagKey = cachedKey(cleaned, locale);
        if (few) {
            if (std::find(seenFew.cbegin(), seenFew.cend(), tagKey) != seenFew.cend())
                continue;
            seenFew.append(std::move(tagKey));
        } else {
            if (seenMany.contains(tagKey))
                continue;
            seenMany.insert(std::move(tagKey));
        }
        result.append(cleaned);
    }
    return result;
}

} // namespace sleevebox::TagNormalizer
