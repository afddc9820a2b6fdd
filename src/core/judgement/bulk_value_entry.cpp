/*
 * Takes one copy from a snapshot, through a marketplace lookup, to a record with the fetched value
 * in it. The constructor picks the starting status, receive() turns a lookup result into a new
 * status and, for a found price, a preview, and applying() puts that preview into the current
 * copy. The snapshot in `record` ties these steps together: a value is written only while the copy
 * still matches it. Both receive() and applying() run validate(), so a price must pass at lookup
 * time and again at saving time.
 */
#include "core/judgement/bulk_value_entry.h"

#include "core/judgement/scan_match_assessment.h"
#include "core/library/mobile_mutation.h"
#include "core/lookup/discogs_release_matcher.h"
#include "core/lookup/release_country_preference.h"
#include "core/values/currency_codes.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/text.h"

#include <QRegularExpression>
#include <QSet>

#include <array>
#include <cmath>

namespace sleevebox {

namespace {

// Read in both directions by toString() and statusFromString(), and written into encoded entries,
// so rewording a text makes entries stored with the old one unreadable.
constexpr std::array statusTexts = {
    std::pair {BulkValueEntry::Status::pending, "Waiting"},
    std::pair {BulkValueEntry::Status::ready, "Ready"},
    std::pair {BulkValueEntry::Status::applied, "Saved"},
    std::pair {BulkValueEntry::Status::protectedValue, "Own value protected"},
    std::pair {BulkValueEntry::Status::noIdentifier, "No release identifier"},
    std::pair {BulkValueEntry::Status::noRelease, "Release not found"},
    std::pair {BulkValueEntry::Status::ambiguous, "Edition choice needed"},
    std::pair {BulkValueEntry::Status::noPrice, "No marketplace price"},
    std::pair {BulkValueEntry::Status::failed, "Lookup failed"},
    std::pair {BulkValueEntry::Status::changed, "Copy changed"},
};

// 1970-01-01T00:00:00Z in seconds since the reference date.
constexpr double unixEpoch = -Timestamp::unixReferenceOffset;
constexpr double allowedClockSkew = 300.0;

// Tests presence, not size: a recorded amount of zero still counts as an amount.
bool hasAmount(const PriceRange &value)
{
    return value.low || value.median || value.high;
}

// Upper-cased pieces of a catalogue number text, letters and digits only.
QSet<QString> catalogueSet(const QString &text)
{
    // "ABC-123, abc 124" gives {"ABC123", "ABC124"}, so spacing, hyphens and letter case do not
    // keep equal numbers apart.
    QSet<QString> set;
    for (const QString &piece : text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        QString kept;
        // Whole code points are tested because half of a surrogate pair would not count as a
        // letter.
        for (const char32_t code : Text::uppercased(piece).toUcs4()) {
            if (QChar::isLetter(code) || QChar::isDigit(code))
                kept += QString::fromUcs4(&code, 1);
        }
        // A piece such as " - " keeps nothing; storing the empty text would let two unrelated
        // numbers intersect.
        if (!kept.isEmpty())
            set.insert(kept);
    }
    return set;
}

} // namespace

QString toString(BulkValueError error)
{
    switch (error) {
    case BulkValueError::changed:
        return QStringLiteral("The edition or recorded value changed. Start a new value review for this copy.");
    case BulkValueError::invalidResult:
        return QStringLiteral(
            "The provider returned an invalid price, currency or timestamp. The existing value was kept.");
    }
    return {};
}

BulkValueEntry::BulkValueEntry(const RecordItem &copy)
{
    // A member that editionFingerprint() reads must be copied here, or isCurrent() would report an
    // untouched copy as changed.
    record.setId(copy.id());
    record.setCreatedAt(copy.createdAt());
    record.setUpdatedAt(copy.updatedAt());
    record.setBarcodeOriginal(copy.barcodeOriginal());
    record.setBarcodeNormalized(copy.barcodeNormalized());
    record.setTitle(copy.title());
    record.setArtist(copy.artist());
    record.setFormat(copy.format());
    record.setLabel(copy.label());
    record.setCatalogNumber(copy.catalogNumber());
    record.setCountry(copy.country());
    record.setReleaseYear(copy.releaseYear());
    record.setValue(copy.value());
    record.setMusicBrainzReleaseID(copy.musicBrainzReleaseID());
    record.setDiscogsReleaseID(copy.discogsReleaseID());
    // Protection is tested before the identifiers, so a manual value without any barcode is
    // reported as protected. A Discogs id of zero or below counts as no id.
    if (isProtected(copy.value())) {
        status = Status::protectedValue;
        message = QStringLiteral("Your recorded value will not be replaced.");
    } else if (copy.discogsReleaseID().value_or(0) > 0 || !copy.barcodeNormalized().isEmpty()
               || !copy.barcodeOriginal().isEmpty()) {
        status = Status::pending;
    } else {
        status = Status::noIdentifier;
        message = QStringLiteral("Link a Discogs edition or add a barcode before updating this value.");
    }
}

QString BulkValueEntry::toString(Status status)
{
    for (const auto &[value, text] : statusTexts) {
        if (value == status)
            return QString::fromLatin1(text);
    }
    return {};
}

std::optional<BulkValueEntry::Status> BulkValueEntry::statusFromString(QStringView text)
{
    // The match is exact, including letter case: "Ready" is found, "ready" is not.
    for (const auto &[value, raw] : statusTexts) {
        if (text == QLatin1StringView(raw))
            return value;
    }
    return std::nullopt;
}

std::optional<QUrl> BulkValueEntry::sourceURL(const QUrl &discogsWebsite) const
{
    if (releaseID.value_or(0) <= 0)
        return std::nullopt;
    QUrl url = discogsWebsite;
    QString path = url.path();
    // Avoids a double slash and keeps a base path: "/shop/" with release 42 becomes
    // "/shop/release/42".
    if (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/release/") + QString::number(*releaseID));
    return url;
}

bool BulkValueEntry::isCurrent(const RecordItem &current) const
{
    return MobileMutation::editionFingerprint(current) == MobileMutation::editionFingerprint(record)
        && current.value() == record.value();
}

std::optional<BulkValueError> BulkValueEntry::receive(const BulkValueResult &result, Timestamp at)
{
    attemptedAt = at;
    switch (result.kind) {
    case BulkValueResult::Kind::found: {
        if (result.releaseID < 1)
            return BulkValueError::invalidResult;
        // A copy already linked to a release takes a price for that release only; an unlinked copy
        // takes whichever positive id the lookup found.
        if (record.discogsReleaseID() && *record.discogsReleaseID() != result.releaseID)
            return BulkValueError::invalidResult;
        // Checked before the members below are written, so a refusal leaves an earlier status and
        // preview intact.
        if (const auto refused = validate(result.price, record.value().currency, at))
            return refused;
        releaseID = result.releaseID;
        preview = result.price;
        status = Status::ready;
        message = QStringLiteral("Ready for review. Your recorded value has not changed.");
        return std::nullopt;
    }
    case BulkValueResult::Kind::noPrice:
        if (result.releaseID < 1)
            return BulkValueError::invalidResult;
        // The id is kept so that sourceURL() can still link to the release. An earlier preview
        // also stays, but applying() ignores it because the status is no longer ready.
        releaseID = result.releaseID;
        status = Status::noPrice;
        message = QStringLiteral("Discogs returned no listings or price suggestions for this edition. Your existing "
                                 "value was kept.");
        return std::nullopt;
    case BulkValueResult::Kind::noRelease:
        status = Status::noRelease;
        message = QStringLiteral("Discogs returned no release for this barcode. Your existing value was kept.");
        return std::nullopt;
    case BulkValueResult::Kind::severalReleases:
        status = Status::ambiguous;
        message = QStringLiteral("A matching edition could not be identified safely. Use the record's Update Value "
                                 "action to review editions.");
        return std::nullopt;
    }
    return BulkValueError::invalidResult;
}

Result<RecordItem, BulkValueError> BulkValueEntry::applying(const RecordItem &current, Timestamp now) const
{
    // A linked snapshot must still name the release the price came from, as in receive(), because
    // entries filled by decode() have not passed through that check.
    if (status != Status::ready || !selected || !preview || releaseID.value_or(0) <= 0
        || (record.discogsReleaseID() && *record.discogsReleaseID() != *releaseID))
        return BulkValueError::changed;
    if (const auto refused = validate(*preview, record.value().currency, now))
        return *refused;
    // Saved already (an apply repeated after a crash): the copy is unchanged.
    if (current.discogsReleaseID() == releaseID && current.value() == *preview) {
        // The first save may have added the release id, which alone can alter the fingerprint.
        // Putting the snapshot's id back undoes that: a snapshot without an id, saved with release
        // 42, is compared without an id again.
        RecordItem before = current;
        before.setDiscogsReleaseID(record.discogsReleaseID());
        // The fingerprint must exist, since two absent ones would compare as equal.
        const auto fingerprint = MobileMutation::editionFingerprint(before);
        if (fingerprint && fingerprint == MobileMutation::editionFingerprint(record))
            return current;
    }
    // isCurrent() has already shown that both recorded values are equal, so testing the snapshot
    // for protection also covers the current copy.
    if (!isCurrent(current) || isProtected(record.value()))
        return BulkValueError::changed;
    // Built from the current copy because the snapshot holds only part of a record and would lose
    // the rest.
    RecordItem updated = current;
    updated.setDiscogsReleaseID(releaseID);
    updated.setValue(*preview);
    updated.setUpdatedAt(now);
    return updated;
}

bool BulkValueEntry::isProtected(const PriceRange &value)
{
    // Manual wins even without amounts. A value from another source with low, median and high all
    // absent has nothing to protect and may be filled.
    if (value.source == LookupSource::manual)
        return true;
    return value.source != LookupSource::discogs && hasAmount(value);
}

std::optional<qint64> BulkValueEntry::matchingRelease(const RecordItem &copy, const QList<LookupCandidate> &candidates)
{
    const auto best = DiscogsReleaseMatcher::bestMatch(copy, candidates);
    if (!best)
        return std::nullopt;
    const QString barcode = copy.barcodeNormalized().isEmpty() ? copy.barcodeOriginal() : copy.barcodeNormalized();
    if (ScanMatchAssessment({*best}, barcode, copy, false).requiresReview())
        return std::nullopt;
    // Country and year can rule a release out only when both sides state them; a gap on either
    // side is not a conflict.
    if (!copy.country().isEmpty() && !best->country.isEmpty()
        && ReleaseCountryPreference::shortName(copy.country()) != ReleaseCountryPreference::shortName(best->country))
        return std::nullopt;
    if (copy.releaseYear() && best->releaseYear && *copy.releaseYear() != *best->releaseYear)
        return std::nullopt;
    // Stricter than country and year: once the copy has a catalogue number, a candidate without
    // one is refused, because an empty set intersects nothing. "ABC-123" matches "abc 123, XYZ 9"
    // through "ABC123".
    const QSet<QString> own = catalogueSet(copy.catalogNumber());
    if (!own.isEmpty() && !own.intersects(catalogueSet(best->catalogNumber)))
        return std::nullopt;
    return best->discogsReleaseID;
}

std::optional<BulkValueError> BulkValueEntry::validate(const PriceRange &price, const QString &currency, Timestamp at)
{
    if (!hasAmount(price))
        return BulkValueError::invalidResult;
    for (const auto &amount : {price.low, price.median, price.high}) {
        // The sign alone does not refuse an amount: negative zero passes, -0.01 does not.
        if (amount && (amount->isNaN() || (amount->isNegative() && !amount->isZero())))
            return BulkValueError::invalidResult;
    }
    // Amounts are not converted, so the price must already be in the currency the caller passes,
    // which is the recorded value's.
    if (price.source != LookupSource::discogs || price.currency != currency || !CurrencyCodes::isCommon(currency))
        return BulkValueError::invalidResult;
    // The finite test has to come first, since a NaN time would make both range comparisons false
    // and pass them.
    if (!price.checkedAt || !price.checkedAt->isFinite() || price.checkedAt->secondsSinceReferenceDate() < unixEpoch)
        return BulkValueError::invalidResult;
    // A check time may lie ahead of `at` by exactly 300 seconds; 301 is refused.
    if (price.checkedAt->secondsSince(at) > allowedClockSkew)
        return BulkValueError::invalidResult;
    return std::nullopt;
}

void BulkValueEntry::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.key("record");
    record.encode(writer);
    writer.field("status", toString(status));
    writer.field("selected", selected);
    writer.optionalField("releaseID", releaseID);
    if (preview) {
        writer.key("preview");
        preview->encode(writer);
    }
    writer.optionalField("attemptedAt", attemptedAt);
    writer.field("message", message);
    writer.endObject();
}

BulkValueEntry BulkValueEntry::decode(const JsonObjectReader &reader)
{
    // Starts empty instead of from the record, whose constructor would work out the status afresh
    // and lose a stored "Ready" or "Saved".
    BulkValueEntry entry;
    entry.record = reader.required<RecordItem>("record");
    entry.status = reader.requiredEnum("status", &BulkValueEntry::statusFromString);
    entry.selected = reader.required<bool>("selected");
    entry.releaseID = reader.optional<qint64>("releaseID");
    entry.preview = reader.optional<PriceRange>("preview");
    entry.attemptedAt = reader.optional<Timestamp>("attemptedAt");
    entry.message = reader.required<QString>("message");
    return entry;
}

} // namespace sleevebox
