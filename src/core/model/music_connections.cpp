/*
 * Ranks the other copies of a list by how much they have in common with one copy. Each copy is
 * first reduced to a Side of identities, folded names and genres; reasons() compares two sides and
 * words each match as text. The number of those texts then decides the order, so adding a kind of
 * reason also changes the ranking.
 */
#include "core/model/music_connections.h"

#include "core/model/music_entity.h"
#include "core/model/record_item.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace MusicConnections {

namespace {

// The form in which names and genres are compared, so "Café " and "CAFE" meet. Blank text gives an
// empty key, which must not count as a match; the callers test for that.
QString key(const QString &text)
{
    return Text::lowercased(Text::folded(Text::trimmed(text), Text::Fold::caseAndDiacriticInsensitive));
}

// What one copy brings to the comparison. records() builds it once for its own copy and reasons()
// builds one for each other copy.
struct Side {
    QList<MusicEntity> artists;
    QList<MusicEntity> labels;
    QSet<QString> unverifiedNames; // folded credited names without an identity
    QList<std::pair<QString, QString>> unverifiedSpelled; // (key, name) in credit order
    QSet<QString> genres;

    explicit Side(const RecordItem &record)
    {
        for (const MusicEntity &entity : MusicEntity::linked(record))
            (entity.kind() == MusicEntity::Kind::artist ? artists : labels).append(entity);
        for (const MusicCredit &credit : record.music().allCredits()) {
            // A credit with an acceptable identity is compared by id, not by name.
            if (MusicEntity::artist(credit))
                continue;
            const QString k = key(credit.name);
            if (k.isEmpty())
                continue;
            unverifiedNames.insert(k);
            unverifiedSpelled.append({ k, credit.name });
        }
        for (const QString &genre : record.music().genres())
            genres.insert(key(genre));
    }
};

QStringList reasons(const RecordItem &record, const Side &mine, const RecordItem &other)
{
    const Side theirs(other);
    QStringList result;
    const auto shared = [](const QList<MusicEntity> &a, const QList<MusicEntity> &b, const auto &each) {
        // Entities match by id, so a different spelling of the name on the other copy does not
        // matter; the reason shows this copy's spelling.
        for (const MusicEntity &entity : a)
            if (std::any_of(b.begin(), b.end(), [&](const MusicEntity &e) { return e.id() == entity.id(); }))
                each(entity);
    };
    shared(mine.artists, theirs.artists, [&](const MusicEntity &e) { result.append(e.name()); });
    shared(mine.labels, theirs.labels, [&](const MusicEntity &e) { result.append(u"Label: "_s + e.name()); });
    // Plain artist text counts only when neither copy has a linked artist. One identity on either
    // side turns this weaker match off, and the label test below works the same way.
    if (mine.artists.isEmpty() && theirs.artists.isEmpty() && !key(record.artist()).isEmpty()
        && key(record.artist()) == key(other.artist()))
        result.append(u"Artist name (unverified): "_s + record.artist());
    if (mine.labels.isEmpty() && theirs.labels.isEmpty() && !key(record.label()).isEmpty()
        && key(record.label()) == key(other.label()))
        result.append(u"Label name (unverified): "_s + record.label());
    for (const auto &[k, name] : mine.unverifiedSpelled)
        if (theirs.unverifiedNames.contains(k))
            result.append(u"Name (unverified): "_s + name);
    // Three shared genres still give one reason, so genres add no more than one to the count. The
    // fixed text also keeps the result independent of the set's unspecified iteration order.
    for (const QString &genre : mine.genres)
        if (!genre.isEmpty() && theirs.genres.contains(genre)) {
            result.append(u"Shared genre"_s);
            break;
        }
    return TagNormalizer::normalized(result);
}

} // namespace

QList<ConnectedRecord> records(const RecordItem &record, const QList<RecordItem> &in)
{
    const Side mine(record);
    QList<ConnectedRecord> result;
    for (const RecordItem &other : in) {
        if (other.id() == record.id())
            continue;
        QStringList why = reasons(record, mine, other);
        if (!why.isEmpty())
            result.append(ConnectedRecord { other, why });
    }
    // A copy with three reasons comes before one with two. The id text settles remaining ties, so
    // the order does not depend on that of the input.
    std::stable_sort(result.begin(), result.end(), [](const ConnectedRecord &a, const ConnectedRecord &b) {
        if (a.reasons.size() != b.reasons.size())
            return a.reasons.size() > b.reasons.size();
        const auto order = Text::localizedStandardCompare(a.record.artist(), b.record.artist());
        if (order != 0)
            return order < 0;
        return Text::uuidString(a.id()) < Text::uuidString(b.id());
    });
    return result;
}

} // namespace MusicConnections

} // namespace sleevebox
