/*
 * Backs one wantlist entry: builds its starting release, checks it, parses a typed price, finds
 * copies that already satisfy it, and turns it into an owned copy. The wanted release is a whole
 * RecordItem, so matching, searching and acquiring reuse the record's own fields. Typed money goes
 * through amount, which refuses malformed text, while validationError checks the finished entry.
 * The encode and decode pair must agree on field names.
 */
#include "core/library/wanted_release.h"

#include "core/model/text_equality.h"
#include "core/values/currency_codes.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QRegularExpression>

namespace sleevebox {

RecordItem WantedRelease::blankRelease(Timestamp now)
{
    // Fields not set here keep the defaults of RecordItem::Init, which is where the empty texts
    // come from.
    RecordItem::Init init;
    init.id = QUuid::createUuid();
    init.createdAt = now;
    init.updatedAt = now;
    init.format = MediaFormat::vinyl;
    init.condition = MediaCondition::unknown;
    init.sleeveCondition = MediaCondition::unknown;
    init.value.currency = QStringLiteral("EUR");
    return RecordItem(init);
}

std::optional<QString> WantedRelease::validationError() const
{
    // The checks run in a fixed order and stop at the first failure, so an entry with a blank
    // title and a bad currency reports the title alone.
    if (Text::isBlank(release.title()))
        return QStringLiteral("Enter a title.");
    if (!CurrencyCodes::isCommon(currency))
        return QStringLiteral("Choose a valid currency.");
    // A missing target price passes, and so does exactly zero. NaN has its own test because a
    // "less than zero" comparison cannot be relied on to catch it.
    if (targetPrice && (targetPrice->isNaN() || *targetPrice < Decimal()))
        return QStringLiteral("Enter a target price of zero or more.");
    return std::nullopt;
}

std::optional<Decimal> WantedRelease::amount(const QString &text)
{
    // No sign, exponent or grouping is accepted, and a digit must stand on both sides of the
    // separator: "-5", ".5", "5." and "1,234.50" all give nothing.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+([.,][0-9]+)?$"));
    QString trimmed = Text::trimmed(text);
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    trimmed.replace(u',', u'.');
    // A longer number would be rounded to what Decimal keeps; refuse it rather
    // than store another amount than the one typed.
    QString digits = trimmed;
    digits.remove(u'.');
    // Leading zeros do not count as significant: "0.05" becomes the digits "005" and counts as
    // one.
    qsizetype first = 0;
    while (first < digits.size() && digits.at(first) == u'0')
        ++first;
    qsizetype last = digits.size();
    const qsizetype point = trimmed.indexOf(u'.');
    // Trailing zeros are dropped only behind the point. "12.50" has digits "1250" and point 2, so
    // the last zero goes and three digits count; "1000" has no point and counts as four. The limit
    // on last > point stops "100.0" at three.
    if (point >= 0) {
        while (last > first && last > point && digits.at(last - 1) == u'0')
            --last;
    }
    if (last - first > Decimal::maximumDigits)
        return std::nullopt;
    return Decimal::fromString(trimmed);
}

QString WantedRelease::searchableText() const
{
    return release.searchableText() + u' ' + pressingPreference + u' ' + notes;
}

QList<RecordItem> WantedRelease::ownedMatches(const QList<RecordItem> &copies) const
{
    // The wanted keys are the same for each copy, so they are computed once before the loop.
    const QString wantedArtist = TagNormalizer::key(release.artist());
    const QString wantedTitle = TagNormalizer::key(release.title());
    const bool blankArtist = Text::isBlank(release.artist());

    QList<RecordItem> result;
    for (const RecordItem &copy : copies) {
        // A shared release id settles the match at once, whatever the texts and format say.
        // Differing or absent ids do not rule a copy out; it still goes on to the text comparison.
        const auto wantedDiscogs = release.discogsReleaseID();
        if (wantedDiscogs && copy.discogsReleaseID() && *wantedDiscogs == *copy.discogsReleaseID()) {
            result.append(copy);
            continue;
        }
        const auto &wantedMusicBrainz = release.musicBrainzReleaseID();
        if (wantedMusicBrainz && copy.musicBrainzReleaseID() && *wantedMusicBrainz == *copy.musicBrainzReleaseID()) {
            result.append(copy);
            continue;
        }
        // A blank artist blocks just the text comparison; the id matches above still work for such
        // an entry.
        if (blankArtist)
            continue;
        if (TagNormalizer::key(copy.artist()) != wantedArtist || TagNormalizer::key(copy.title()) != wantedTitle)
            continue;
        if (copy.format() == release.format())
            result.append(copy);
    }
    return result;
}

RecordItem WantedRelease::acquiredCopy(
    const QString &location, const std::optional<Decimal> &paid, const QString &currency, Timestamp now) const
{
    // Starts from the whole release, so whatever is not reset below carries over, such as title,
    // artist and release ids. A new RecordItem field that belongs to one physical copy has to be
    // reset here as well.
    RecordItem copy = release;
    // A fresh id keeps the owned copy distinct from the release record that remains in this entry.
    copy.setId(QUuid::createUuid());
    copy.setDiscogsImportIdentity(std::nullopt);
    copy.setCreatedAt(now);
    copy.setUpdatedAt(now);
    copy.setCondition(MediaCondition::unknown);
    copy.setSleeveCondition(MediaCondition::unknown);
    copy.setStorageStatus(RecordStorageStatus::active);
    copy.setLocation(location);
    copy.setTags({});
    copy.setPhotos({});
    copy.setListeningLog({});
    copy.setNotes(QString());
    copy.setSaleListing(std::nullopt);
    copy.setPlayNextOrder(std::nullopt);
    copy.setPressing(PressingEvidence());
    copy.setPurchasePrice(paid);
    copy.setPurchaseCurrency(currency);
    return copy;
}

void WantedRelease::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("release", release);
    writer.field("pressingPreference", pressingPreference);
    writer.optionalField("targetPrice", targetPrice);
    writer.field("currency", currency);
    writer.field("notes", notes);
    writer.field("createdAt", createdAt);
    writer.endObject();
}

WantedRelease WantedRelease::decode(const JsonObjectReader &reader)
{
    // Only the target price may be absent, mirroring encode, which writes the other fields
    // unconditionally.
    WantedRelease entry;
    entry.id = reader.required<QUuid>("id");
    entry.release = reader.required<RecordItem>("release");
    entry.pressingPreference = reader.required<QString>("pressingPreference");
    entry.targetPrice = reader.optional<Decimal>("targetPrice");
    entry.currency = reader.required<QString>("currency");
    entry.notes = reader.required<QString>("notes");
    entry.createdAt = reader.required<Timestamp>("createdAt");
    return entry;
}

bool operator==(const WantedRelease &a, const WantedRelease &b)
{
    // Texts go through TextEquality rather than QString's own comparison, so equality here follows
    // the same text rule for each text field of the entry.
    return a.id == b.id && a.release == b.release && TextEquality::equal(a.pressingPreference, b.pressingPreference)
        && a.targetPrice == b.targetPrice && TextEquality::equal(a.currency, b.currency)
        && TextEquality::equal(a.notes, b.notes) && a.createdAt == b.createdAt;
}

} // namespace sleevebox
