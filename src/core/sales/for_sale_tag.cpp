#include "core/sales/for_sale_tag.h"

#include "core/values/tag_normalizer.h"

#include <QHash>
#include <QLocale>

namespace sleevebox::ForSaleTag {

QString text()
{
    return QStringLiteral("For Sale");
}

bool matches(const QString &tag)
{
    // Counting the copies for sale asks this of every tag of the library
    // after each change; a library has few distinct tags, so each thread
    // remembers its answers instead of folding every tag again.
    // Folding follows the locale, so the answers are of one locale.
    struct Answers {
        QLocale locale;
        QString wanted = TagNormalizer::key(text());
        QHash<QString, bool> known;
    };
    thread_local Answers answers;
    if (const QLocale locale; locale != answers.locale)
        answers = Answers { locale, TagNormalizer::key(text()), {} };
    if (const auto known = answers.known.constFind(tag); known != answers.known.cend())
        return *known;
    const bool answer = TagNormalizer::key(tag) == answers.wanted;
    if (answers.known.size() >= 4096)
        answers.known.clear();
    answers.known.insert(tag, answer);
    return answer;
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
