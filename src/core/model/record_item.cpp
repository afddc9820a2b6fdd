/*
 * Implements one record of the collection as a copy-on-write value: its setters, derived texts,
 * JSON form and comparison. The common fields sit in one shared block, and the seldom used ones in
 * a second shared block inside it, so records that use none of those can all point to one empty
 * rare block. Setters and decoding go through setRare() and putRare() to keep it that way.
 * decode() reads and checks in a fixed order, encode() writes the same fields, and the derived
 * texts are worked out on each call. A new field has to be taken into encode(), decode() and the
 * comparison, and additionalCopy() has to keep or clear it.
 */
#include "core/model/record_item.h"

#include "core/model/text_equality.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Runs the check of an embedded value and reports its failure at the value's key.
template <class Check>
void checkStored(const JsonObjectReader &reader, QAnyStringView key, Check check)
{
    // Only CodingError is caught, so any other exception passes through without the key. Both
    // descriptions of the original error are handed on to the reader.
    try {
        check();
    } catch (const CodingError &error) {
        reader.corrupt(key, error.debugDescription(), error.underlyingDescription());
    }
}

// For a plain text, null and empty both count as unset. An optional text counts as set as soon as
// it holds a value, even an empty one, which is how a blank sort name override can be stored.
bool isUnset(const QString &text) { return text.isEmpty(); }
template <class T> bool isUnset(const QList<T> &list) { return list.isEmpty(); }
template <class T> bool isUnset(const std::optional<T> &value) { return !value.has_value(); }

// Stores a rare field; leaving an unset field unset keeps the shared empty block.
template <class T>
void setRare(QSharedDataPointer<detail::RecordItemData> &d, T detail::RecordItemRareData::*field, const T &value)
{
    // Reading through std::as_const and constData() avoids a detach, so clearing a field that is
    // already clear copies neither block.
    if (isUnset(value) && isUnset(std::as_const(d)->rare.constData()->*field))
        return;
    // Here both pointers are used as non-const, so the record's block and then its rare block are
    // detached before the write. Clearing a field that was set also ends here: the record keeps
    // its own rare block, even if that is now empty.
    d->rare->*field = value;
}

// Decoding and derived copies: only a set value makes the copy a block of its own.
template <class T> void putRare(detail::RecordItemData &r, T detail::RecordItemRareData::*field, T value)
{
    // Passing an empty value clears the field, as additionalCopy() does. Unlike setRare(), this
    // takes the data block itself, which the caller must already have detached from other records.
    if (!isUnset(value) || !isUnset(std::as_const(r.rare).constData()->*field))
        r.rare->*field = std::move(value);
}

// Two records without rare fields normally share one block, so the address check settles the usual
// case. Every rare field has to appear in the comparison, or records differing only in that field
// would count as equal.
bool rareEqual(const detail::RecordItemRareData &a, const detail::RecordItemRareData &b)
{
    return &a == &b
        || (a.artistNamePreference == b.artistNamePreference && a.discogsImportIdentity == b.discogsImportIdentity
            && TextEquality::equal(a.artistSortNameOverride, b.artistSortNameOverride)
            && a.saleListing == b.saleListing && TextEquality::equal(a.editionNotes, b.editionNotes)
            && TextEquality::equal(a.vinylColor, b.vinylColor) && a.recordCount == b.recordCount
            && a.customCoverData == b.customCoverData && a.photos == b.photos && a.listeningLog == b.listeningLog
            && a.playNextOrder == b.playNextOrder);
}

} // namespace

namespace detail {

RecordItemData::RecordItemData()
{
    // The static pointer keeps a reference of its own, so the first rare field set on a record
    // copies this block instead of changing it for all the others.
    static const QSharedDataPointer<RecordItemRareData> none(new RecordItemRareData);
    rare = none;
}

} // namespace detail

// Empty copies share one data: a decoded list of 50,000 made empty first then
// costs no allocation per place (and leaves no holes once they are filled).
RecordItem::RecordItem()
{
    // Since the block is shared, default records also have the same id until setId() or decode()
    // gives them one of their own.
    static const QSharedDataPointer<detail::RecordItemData> empty(new detail::RecordItemData);
    d = empty;
}

// Fills a block of its own and leaves what Init has no part in, such as music, pressing and the
// rare fields, at the defaults. Texts and numbers are stored without checks.
RecordItem::RecordItem(const Init &init) : d(new detail::RecordItemData)
{
    d->id = init.id;
    d->createdAt = init.createdAt;
    d->updatedAt = init.updatedAt;
    d->barcodeOriginal = init.barcodeOriginal;
    d->barcodeNormalized = init.barcodeNormalized;
    d->title = init.title;
    d->artist = init.artist;
    d->artistSortName = init.artistSortName;
    d->format = init.format;
    d->label = init.label;
    d->catalogNumber = init.catalogNumber;
    d->country = init.country;
    d->releaseYear = init.releaseYear;
    d->condition = init.condition;
    d->sleeveCondition = init.sleeveCondition;
    d->location = init.location;
    // Tags are normalized on the way in here, as in decode(), whereas setTags() stores them as
    // given.
    d->tags = TagNormalizer::normalized(init.tags);
    d->notes = init.notes;
    d->purchasePrice = init.purchasePrice;
    d->purchaseCurrency = init.purchaseCurrency;
    d->value = init.value;
    d->musicBrainzReleaseID = init.musicBrainzReleaseID;
    d->discogsReleaseID = init.discogsReleaseID;
    d->sourceURL = WebAddress(init.sourceURL);
    d->coverArtURL = WebAddress(init.coverArtURL);
}

// The setters that use setRare() write to the rare block; the others write straight to the
// record's block and detach it even when the value is the same. Apart from setUpdatedAt() itself,
// none of them moves updatedAt, so the caller has to do that.
void RecordItem::setArtistNamePreference(const std::optional<ArtistNamePreference> &preference) { setRare(d, &detail::RecordItemRareData::artistNamePreference, preference); }
void RecordItem::setDiscogsImportIdentity(const std::optional<QUuid> &identity) { setRare(d, &detail::RecordItemRareData::discogsImportIdentity, identity); }
void RecordItem::setArtistSortName(const std::optional<QString> &sortName) { d->artistSortName = sortName; }
// Storing an empty text is not the same as storing nothing: a blank override still hides
// artistSortName in sortName() and makes needsArtistSortName() false.
void RecordItem::setArtistSortNameOverride(const std::optional<QString> &sortName) { setRare(d, &detail::RecordItemRareData::artistSortNameOverride, sortName); }
void RecordItem::setSaleListing(const std::optional<SaleListing> &listing) { setRare(d, &detail::RecordItemRareData::saleListing, listing); }
void RecordItem::setMatrixRunout(const QString &text) { d->matrixRunout = text; }
void RecordItem::setPressing(const PressingEvidence &pressing) { d->pressing = pressing; }
void RecordItem::setEditionNotes(const QString &notes) { setRare(d, &detail::RecordItemRareData::editionNotes, notes); }
void RecordItem::setVinylColor(const QString &color) { setRare(d, &detail::RecordItemRareData::vinylColor, color); }
void RecordItem::setRecordCount(std::optional<qint64> count) { setRare(d, &detail::RecordItemRareData::recordCount, count); }
void RecordItem::setCustomCoverData(const std::optional<QByteArray> &data) { setRare(d, &detail::RecordItemRareData::customCoverData, data); }
void RecordItem::setPhotos(const QList<RecordPhoto> &photos) { setRare(d, &detail::RecordItemRareData::photos, photos); }
void RecordItem::setMusic(const MusicMetadata &music) { d->music = music; }
void RecordItem::setListeningLog(const QList<ListeningEntry> &log) { setRare(d, &detail::RecordItemRareData::listeningLog, log); }
void RecordItem::setPlayNextOrder(std::optional<qint64> order) { setRare(d, &detail::RecordItemRareData::playNextOrder, order); }
void RecordItem::setId(const QUuid &id) { d->id = id; }
void RecordItem::setCreatedAt(Timestamp createdAt) { d->createdAt = createdAt; }
void RecordItem::setUpdatedAt(Timestamp updatedAt) { d->updatedAt = updatedAt; }
void RecordItem::setBarcodeOriginal(const QString &barcode) { d->barcodeOriginal = barcode; }
void RecordItem::setBarcodeNormalized(const QString &barcode) { d->barcodeNormalized = barcode; }
void RecordItem::setTitle(const QString &title) { d->title = title; }
void RecordItem::setArtist(const QString &artist) { d->artist = artist; }
void RecordItem::setFormat(MediaFormat format) { d->format = format; }
void RecordItem::setLabel(const QString &label) { d->label = label; }
void RecordItem::setCatalogNumber(const QString &catalogNumber) { d->catalogNumber = catalogNumber; }
void RecordItem::setCountry(const QString &country) { d->country = country; }
void RecordItem::setReleaseYear(std::optional<qint64> year) { d->releaseYear = year; }
void RecordItem::setCondition(MediaCondition condition) { d->condition = condition; }
void RecordItem::setSleeveCondition(MediaCondition condition) { d->sleeveCondition = condition; }
void RecordItem::setLocation(const QString &location) { d->location = location; }
void RecordItem::setStorageStatus(RecordStorageStatus status) { d->storageStatus = status; }
// Keeps the tags exactly as given and marks them for tidyTags(). Until that runs, encoding,
// comparison and search use the untidied list.
void RecordItem::setTags(const QStringList &tags)
{
    d->tags = tags;
    // An empty list has nothing to tidy, so it is marked as done at once.
    d->tagsTidy = tags.isEmpty();
}

void RecordItem::tidyTags()
{
    if (d->tagsTidy)
        return;
    QStringList clean = TagNormalizer::normalized(d->tags);
    // An unchanged list is not replaced, so it goes on sharing its storage with other copies of
    // the same list.
    if (clean != d->tags)
        d->tags = std::move(clean);
    // Set even when nothing changed, so that the next call returns early. The flag is bookkeeping
    // only: it is neither encoded nor compared.
    d->tagsTidy = true;
}
void RecordItem::setNotes(const QString &notes) { d->notes = notes; }
void RecordItem::setPurchasePrice(const std::optional<Decimal> &price) { d->purchasePrice = price; }
void RecordItem::setPurchaseCurrency(const std::optional<QString> &currency) { d->purchaseCurrency = currency; }
void RecordItem::setValue(const PriceRange &value) { d->value = value; }
void RecordItem::setMusicBrainzReleaseID(const std::optional<QString> &id) { d->musicBrainzReleaseID = id; }
void RecordItem::setDiscogsReleaseID(std::optional<qint64> id) { d->discogsReleaseID = id; }
// The address is wrapped in a WebAddress, which is also the form decode() reads; encode() writes
// the key only if that address is present.
void RecordItem::setSourceURL(const std::optional<QUrl> &url) { d->sourceURL = WebAddress(url); }
void RecordItem::setCoverArtURL(const std::optional<QUrl> &url) { d->coverArtURL = WebAddress(url); }

namespace {

// The sort key once it is known whether the record's preference applies (which
// costs a pass over its credits, so callers work it out once).
QString sortName(const detail::RecordItemData &r, bool preferenceApplies)
{
    // Exactly one candidate is chosen, in the order override, preference, stored sort name. A
    // blank candidate does not pass on to the next one but goes to the final fallback. With a
    // blank override, artistSortName "Ensemble, The" and artist "The Ensemble", the result is "The
    // Ensemble".
    QString candidate;
    if (r.rare->artistSortNameOverride)
        candidate = *r.rare->artistSortNameOverride;
    else if (preferenceApplies)
        candidate = r.rare->artistNamePreference->name();
    else
        candidate = r.artistSortName.value_or(QString());

    QString trimmed = Text::trimmed(candidate);
    if (!trimmed.isEmpty())
        return trimmed;
    // preferenceApplies must be true only if a preference is stored, since it is dereferenced
    // here; RecordItem::preferenceApplies() guarantees that. The fallback name is returned
    // untrimmed.
    return preferenceApplies ? r.rare->artistNamePreference->name() : r.artist;
}

} // namespace

// The presence test comes first so that the preference is never dereferenced when absent. The
// answer depends on the record's current contents and is not cached.
bool RecordItem::preferenceApplies() const
{
    return d->rare->artistNamePreference && d->rare->artistNamePreference->applies(*this);
}

QString RecordItem::effectiveArtistSortName() const
{
    // A non-blank override answers without looking at the preference.
    if (d->rare->artistSortNameOverride && !Text::isBlank(*d->rare->artistSortNameOverride))
        return Text::trimmed(*d->rare->artistSortNameOverride);
    return sortName(*d, preferenceApplies());
}

bool RecordItem::needsArtistSortName() const
{
    // Any override, even a blank one, counts as a decision already made. The name preference is
    // not consulted.
    return !d->rare->artistSortNameOverride && Text::isBlank(d->artistSortName.value_or(QString()));
}

QString RecordItem::effectivePurchaseCurrency() const
{
    // A missing or blank purchase currency falls back to the currency of the value range, which is
    // returned as stored.
    if (d->purchaseCurrency) {
        QString trimmed = Text::trimmed(*d->purchaseCurrency);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return d->value.currency;
}

QString RecordItem::searchableText() const
{
    const QString space = u" "_s;
    // Worked out once because two of the parts below depend on it.
    const bool applies = preferenceApplies();
    // The artist is listed as stored and again under the preferred name, so a search finds the
    // record by either. Without an applying preference the stored name simply appears twice. Empty
    // parts keep their place and leave only an extra space.
    const QString parts[] = {
        d->title,
        d->artist,
        applies ? d->rare->artistNamePreference->name() : d->artist,
        sortName(*d, applies),
        d->barcodeOriginal,
        d->barcodeNormalized,
        d->label,
        d->catalogNumber,
        d->country,
        d->location,
        d->tags.join(space),
        d->notes,
        d->purchaseCurrency.value_or(QString()),
        toString(d->format),
        d->matrixRunout,
        d->rare->editionNotes,
        d->rare->vinylColor,
        d->music.searchableText(),
        d->pressing.searchableText(),
    };
    // Counts one separator per part, one more than is needed, so that the text is built in a
    // single allocation: parts of 2 and 1 characters reserve 5 and use 4.
    qsizetype length = 0;
    for (const QString &part : parts)
        length += part.size() + 1;
    QString joined;
    joined.reserve(length);
    for (const QString &part : parts) {
        // Compares addresses, not contents: only the first element lies at the start of the array,
        // so a later part with the same text still gets its separator.
        if (&part != parts)
            joined += QLatin1Char(' ');
        joined += part;
    }
    // Lowercasing happens once, on the whole text, so a search term has to be lowercased in the
    // same way before it is looked up here.
    return Text::lowercased(joined);
}

std::optional<qint64> RecordItem::listeningDurationSeconds() const
{
    // Music that does not belong to this record gives no duration at all, so a total from another
    // release is not shown for it.
    if (!d->music.belongs(*this))
        return std::nullopt;
    return d->music.listeningDurationSeconds();
}

// Makes a further copy of the same release. What describes the release stays, such as titles,
// numbers, music, cover and edition notes; what belongs to the single copy is cleared or replaced,
// such as condition, tags, notes, price, photos, pressing and listening log. Any field not named
// below is carried over, so a new field about the single copy needs a line here.
RecordItem RecordItem::additionalCopy(const QString &defaultLocation, const std::optional<QString> &purchaseCurrency,
                                      Timestamp at) const
{
    RecordItem copy = *this;
    // Dereferencing detaches the copy from this record, so the writes below leave the original
    // alone. The rare block remains shared until putRare() finds a set field to clear.
    detail::RecordItemData &c = *copy.d;
    c.id = QUuid::createUuid();
    // The new copy did not come from that import, so it must not carry its identity.
    putRare(c, &detail::RecordItemRareData::discogsImportIdentity, {});
    c.createdAt = at;
    c.updatedAt = at;
    c.condition = MediaCondition::unknown;
    c.sleeveCondition = MediaCondition::unknown;
    c.storageStatus = RecordStorageStatus::active;
    c.location = defaultLocation;
    // The tidy flag is carried over unchanged, which does no harm because an empty list stays
    // empty when normalized.
    c.tags.clear();
    c.notes.clear();
    c.purchasePrice.reset();
    // Taken from the argument, not from this record; without one, effectivePurchaseCurrency()
    // falls back to the currency of the value.
    c.purchaseCurrency = purchaseCurrency;
    putRare(c, &detail::RecordItemRareData::saleListing, {});
    putRare(c, &detail::RecordItemRareData::photos, {});
    c.pressing = PressingEvidence();
    putRare(c, &detail::RecordItemRareData::listeningLog, {});
    putRare(c, &detail::RecordItemRareData::playNextOrder, {});
    return copy;
}

// Optional values are left out when absent, while plain texts and lists are written even when
// empty. The derived sort name and search text are not stored, since they can be worked out again.
// The key order here differs from the reading order in decode().
void RecordItem::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.optionalField("artistNamePreference", d->rare->artistNamePreference);
    writer.optionalField("discogsImportIdentity", d->rare->discogsImportIdentity);
    writer.field("music", d->music);
    writer.field("listeningLog", d->rare->listeningLog);
    writer.optionalField("playNextOrder", d->rare->playNextOrder);
    writer.field("pressing", d->pressing);
    writer.optionalField("artistSortName", d->artistSortName);
    writer.optionalField("artistSortNameOverride", d->rare->artistSortNameOverride);
    writer.field("matrixRunout", d->matrixRunout);
    writer.field("editionNotes", d->rare->editionNotes);
    writer.field("vinylColor", d->rare->vinylColor);
    writer.optionalField("recordCount", d->rare->recordCount);
    writer.optionalField("customCoverData", d->rare->customCoverData);
    writer.optionalField("saleListing", d->rare->saleListing);
    writer.field("photos", d->rare->photos);
    writer.field("id", d->id);
    writer.field("createdAt", d->createdAt);
    writer.field("updatedAt", d->updatedAt);
    writer.field("barcodeOriginal", d->barcodeOriginal);
    writer.field("barcodeNormalized", d->barcodeNormalized);
    writer.field("title", d->title);
    writer.field("artist", d->artist);
    writer.field("format", toString(d->format));
    writer.field("label", d->label);
    writer.field("catalogNumber", d->catalogNumber);
    writer.field("country", d->country);
    writer.optionalField("releaseYear", d->releaseYear);
    writer.field("condition", toString(d->condition));
    writer.field("sleeveCondition", toString(d->sleeveCondition));
    writer.field("location", d->location);
    writer.field("storageStatus", toString(d->storageStatus));
    writer.field("tags", d->tags);
    writer.field("notes", d->notes);
    writer.optionalField("purchasePrice", d->purchasePrice);
    writer.optionalField("purchaseCurrency", d->purchaseCurrency);
    writer.field("value", d->value);
    writer.optionalField("musicBrainzReleaseID", d->musicBrainzReleaseID);
    writer.optionalField("discogsReleaseID", d->discogsReleaseID);
    // An absent address leaves its key out; decode() then starts from an empty WebAddress.
    if (d->sourceURL.isPresent())
        writer.field("sourceURL", d->sourceURL.text());
    if (d->coverArtURL.isPresent())
        writer.field("coverArtURL", d->coverArtURL.text());
    writer.endObject();
}

// Keys read with required() or requiredEnum() must be there, while value(), optional() and
// enumValue() allow for a missing key, so records written without the newer-style fields still
// load. Embedded values are checked as soon as they are read, before the next key is touched.
RecordItem RecordItem::decode(const JsonObjectReader &in)
{
    RecordItem record;
    // Detaches from the shared empty record, so everything below fills a block that belongs to
    // this record alone.
    detail::RecordItemData &r = *record.d;

    // The order is part of the format: the first offending key is the one reported.
    using Rare = detail::RecordItemRareData;
    std::optional<ArtistNamePreference> preference = in.optional<ArtistNamePreference>("artistNamePreference");
    // The preference is checked while still a local, because putRare() moves it away.
    if (preference)
        checkStored(in, "artistNamePreference", [&] { preference->validateStored(); });
    putRare(r, &Rare::artistNamePreference, std::move(preference));
    putRare(r, &Rare::discogsImportIdentity, in.optional<QUuid>("discogsImportIdentity"));
    r.pressing = in.value<PressingEvidence>("pressing", PressingEvidence());
    // PressingEvidence::decode() does not check limits itself, so without this step oversized or
    // contradictory evidence would be accepted.
    checkStored(in, "pressing", [&] { r.pressing.validate(); });
    r.music = in.value<MusicMetadata>("music", MusicMetadata());
    checkStored(in, "music", [&] { r.music.validate(); });
    // Held in a local so that the whole log is checked before it is moved into the rare block. An
    // empty log leaves the shared empty block in use.
    QList<ListeningEntry> listeningLog = in.value<QList<ListeningEntry>>("listeningLog", {});
    checkStored(in, "listeningLog", [&] { ListeningEntry::validate(listeningLog); });
    putRare(r, &Rare::listeningLog, std::move(listeningLog));
    putRare(r, &Rare::playNextOrder, in.optional<qint64>("playNextOrder"));
    putRare(r, &Rare::saleListing, in.optional<SaleListing>("saleListing"));
    r.matrixRunout = in.value<QString>("matrixRunout", QString());
    putRare(r, &Rare::editionNotes, in.value<QString>("editionNotes", QString()));
    putRare(r, &Rare::vinylColor, in.value<QString>("vinylColor", QString()));
    putRare(r, &Rare::recordCount, in.optional<qint64>("recordCount"));
    putRare(r, &Rare::customCoverData, in.optional<QByteArray>("customCoverData"));
    QList<RecordPhoto> photos = in.value<QList<RecordPhoto>>("photos", {});
    checkStored(in, "photos", [&] { RecordPhoto::validate(photos); });
    putRare(r, &Rare::photos, std::move(photos));
    r.id = in.required<QUuid>("id");
    r.createdAt = in.required<Timestamp>("createdAt");
    r.updatedAt = in.required<Timestamp>("updatedAt");
    r.barcodeOriginal = in.required<QString>("barcodeOriginal");
    r.barcodeNormalized = in.required<QString>("barcodeNormalized");
    r.title = in.required<QString>("title");
    r.artist = in.required<QString>("artist");
    r.artistSortName = in.optional<QString>("artistSortName");
    putRare(r, &Rare::artistSortNameOverride, in.optional<QString>("artistSortNameOverride"));
    r.format = in.requiredEnum("format", mediaFormatFromString);
    r.label = in.required<QString>("label");
    r.catalogNumber = in.required<QString>("catalogNumber");
    r.country = in.required<QString>("country");
    r.releaseYear = in.optional<qint64>("releaseYear");
    r.condition = in.requiredEnum("condition", mediaConditionFromString);
    r.sleeveCondition = in.requiredEnum("sleeveCondition", mediaConditionFromString);
    // A record without this key counts as active.
    r.storageStatus = in.enumValue("storageStatus", RecordStorageStatus::active, recordStorageStatusFromString);
    r.location = in.required<QString>("location");
    // Stored tags are normalized again on reading, so a list saved before tidyTags() ran comes
    // back tidy, and may then differ from the one that was written.
    r.tags = TagNormalizer::normalized(in.value<QStringList>("tags", {}));
    r.notes = in.required<QString>("notes");
    r.purchasePrice = in.optional<Decimal>("purchasePrice");
    r.purchaseCurrency = in.optional<QString>("purchaseCurrency");
    r.value = in.required<PriceRange>("value");
    r.musicBrainzReleaseID = in.optional<QString>("musicBrainzReleaseID");
    r.discogsReleaseID = in.optional<qint64>("discogsReleaseID");
    r.sourceURL = in.value<WebAddress>("sourceURL", {});
    r.coverArtURL = in.value<WebAddress>("coverArtURL", {});
    return record;
}

bool RecordItem::operator==(const RecordItem &other) const
{
    // Copies that have not been changed since they were made still share a block and are equal
    // without looking at any field.
    if (d == other.d)
        return true;
    const detail::RecordItemData &a = *d;
    const detail::RecordItemData &b = *other.d;
    // Texts compare by canonical equivalence. The id and both timestamps take part, so this asks
    // whether two values are the same state of the same record, not whether they describe the same
    // release: an additionalCopy() is unequal to its source through its new id alone.
    return rareEqual(*a.rare, *b.rare) && TextEquality::equal(a.artistSortName, b.artistSortName)
        && TextEquality::equal(a.matrixRunout, b.matrixRunout) && a.pressing == b.pressing && a.music == b.music
        && a.id == b.id && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt
        && TextEquality::equal(a.barcodeOriginal, b.barcodeOriginal) && TextEquality::equal(a.barcodeNormalized, b.barcodeNormalized)
        && TextEquality::equal(a.title, b.title) && TextEquality::equal(a.artist, b.artist) && a.format == b.format
        && TextEquality::equal(a.label, b.label) && TextEquality::equal(a.catalogNumber, b.catalogNumber)
        && TextEquality::equal(a.country, b.country) && a.releaseYear == b.releaseYear && a.condition == b.condition
        && a.sleeveCondition == b.sleeveCondition && TextEquality::equal(a.location, b.location)
        && a.storageStatus == b.storageStatus && TextEquality::equal(a.tags, b.tags) && TextEquality::equal(a.notes, b.notes)
        && a.purchasePrice == b.purchasePrice && TextEquality::equal(a.purchaseCurrency, b.purchaseCurrency)
        && a.value == b.value && TextEquality::equal(a.musicBrainzReleaseID, b.musicBrainzReleaseID)
        && a.discogsReleaseID == b.discogsReleaseID && a.sourceURL == b.sourceURL
        && a.coverArtURL == b.coverArtURL;
}

} // namespace sleevebox
