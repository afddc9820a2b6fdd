/*
 * Checks phone actions and applies them to a library document, adding a receipt for each new one
 * that succeeds. fromJson() reads an action, validate() tests it by itself, and applying() works
 * on a duplicate of the document: it looks for an earlier receipt, refuses identifiers in use,
 * makes the change and appends the receipt. applyingEach() does this for a list of deliveries,
 * editing copies in place through indexes and handing other kinds to applying(). applyToCopy() is
 * shared by both, but the tests around it stand in each, so a rule changed in one has to change in
 * the other.
 */
#include "core/library/mobile_mutation.h"

#include "core/library/wanted_release.h"
#include "core/lookup/barcode_check_digit.h"
#include "core/model/record_item.h"
#include "core/values/barcode.h"
#include "core/values/currency_codes.h"
#include "core/values/strict_base64.h"
#include "core/values/text.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// A title of 12 units against a limit of 500 passes at once; text with more units than the limit,
// as emoji can have, is counted properly.
bool atMostCharacters(const QString &text, qsizetype limit)
{
    // Graphemes are never more than UTF-16 units: short texts need no count.
    return text.size() <= limit || Text::characterCount(text) <= limit;
}

// Empty text passes, so validateWant() asks for a barcode first. The range is spelled out because
// QChar::isDigit() would accept the digits of other scripts too.
bool asciiDigitsOnly(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The division is done in double to keep the fraction: 1500 ms is 1.5 s.
Timestamp createdAtOf(qint64 createdAtMs)
{
    return Timestamp::fromUnixSeconds(double(createdAtMs) / 1000.0);
}

std::optional<MobileMutationError> validateWant(const MobileMutation::Want &want)
{
    // The title is the one text here that may not be blank. The limits count characters, not bytes
    // as those of MobileCopyFields do.
    if (Text::isBlank(want.title) || !atMostCharacters(want.title, 500) || !atMostCharacters(want.artist, 500)
        || !atMostCharacters(want.catalogNumber, 200) || !atMostCharacters(want.notes, 2000))
        return MobileMutationError::invalid;
    // The barcode may be left out. One that is given has to be bare digits: spaces or hyphens are
    // refused here and not stripped.
    if (!want.barcode.isEmpty() && (!asciiDigitsOnly(want.barcode) || !Barcode::isValidGTIN(want.barcode)))
        return MobileMutationError::invalid;
    return std::nullopt;
}

std::optional<MobileMutationError> validatePurchase(const MobileMutation::Purchase &purchase)
{
    if (!isValidMutationHash(purchase.expected) || !atMostCharacters(purchase.location, 200)
        || !CurrencyCodes::isCommon(purchase.currency))
        return MobileMutationError::invalid;
    // A purchase without an amount is valid, but an amount that does not parse is not.
    // purchasedCopy() calls the same parser, so a price that passed here is not lost there.
    if (purchase.amount && !MobileMutation::purchaseAmount(*purchase.amount))
        return MobileMutationError::invalid;
    return std::nullopt;
}

std::optional<MobileMutationError> validateListen(const MobileMutation::Listen &listen)
{
    // The rating may be absent, else it is 1 to 5. This bound is what makes the later cast from
    // qint64 to int in applyToCopy() lossless.
    if (!isValidMutationHash(listen.expected) || !atMostCharacters(listen.notes, 2000)
        || (listen.rating && (*listen.rating < 1 || *listen.rating > 5)))
        return MobileMutationError::invalid;
    return std::nullopt;
}

std::optional<MobileMutationError> validatePhoto(const MobileMutation::Photo &photo)
{
    // The size and hash are the phone's own statement about the photo; applyToCopy() compares them
    // with the data that arrives.
    if (!isValidMutationHash(photo.expected) || !isValidMutationHash(photo.sha256) || photo.bytes < 1
        || photo.bytes > MobileMutation::maximumPhotoBytes || !atMostCharacters(photo.caption, 2000))
        return MobileMutationError::invalid;
    return std::nullopt;
}

// A copy that describes a wanted release typed on the phone.
RecordItem wantedCopy(const QUuid &id, Timestamp createdAt, const MobileMutation::Want &want)
{
    RecordItem::Init init;
    init.id = id;
    init.createdAt = createdAt;
    init.updatedAt = createdAt;
    init.artist = want.artist;
    init.title = want.title;
    init.format = want.format;
    init.catalogNumber = want.catalogNumber;
    init.barcodeOriginal = want.barcode;
    // The barcode is stored twice, as typed and as its digits.
    init.barcodeNormalized = Barcode::digits(want.barcode);
    init.condition = MediaCondition::unknown;
    init.sleeveCondition = MediaCondition::unknown;
    // A want carries no currency, so EUR is filled in, as applying() does for the wanted release
    // around this copy.
    init.value.currency = u"EUR"_s;
    return RecordItem(init);
}

// The owned copy a purchase makes of a wanted release.
RecordItem purchasedCopy(
    const QUuid &id, Timestamp createdAt, const WantedRelease &wanted, const MobileMutation::Purchase &purchase)
{
    // The whole release is taken over so that its description is kept, and then what belongs to a
    // single owned copy is reset: conditions, tags, notes, photos, listening log, sale and order.
    // A field of that sort added to RecordItem needs a line here, or the wanted release's value
    // would end up in the new copy.
    RecordItem copy = wanted.release;
    // The copy gets the id of the action, not that of the wanted release; the receipt names it as
    // the result.
    copy.setId(id);
    copy.setDiscogsImportIdentity(std::nullopt);
    copy.setCreatedAt(createdAt);
    copy.setUpdatedAt(createdAt);
    copy.setCondition(MediaCondition::unknown);
    copy.setSleeveCondition(MediaCondition::unknown);
    copy.setStorageStatus(RecordStorageStatus::active);
    copy.setLocation(purchase.location);
    copy.setTags({});
    copy.setNotes(QString());
    copy.setPurchasePrice(purchase.amount ? MobileMutation::purchaseAmount(*purchase.amount) : std::nullopt);
    copy.setPurchaseCurrency(purchase.currency);
    copy.setSaleListing(std::nullopt);
    copy.setPhotos({});
    copy.setListeningLog({});
    copy.setPressing(PressingEvidence());
    copy.setPlayNextOrder(std::nullopt);
    return copy;
}

// Keeps an update time from moving back: a listen dated yesterday leaves the time of a copy
// changed today.
Timestamp later(Timestamp a, Timestamp b)
{
    return a < b ? b : a;
}

} // namespace

QString errorMessage(const MobileApplyError &error)
{
    if (const auto *mutation = std::get_if<MobileMutationError>(&error))
        return errorMessage(*mutation);
    // std::get throws when the error holds something else, so a further alternative of
    // MobileApplyError needs its own branch before this line.
    return std::get<CodingError>(error).message();
}

// --- JSON --------------------------------------------------------------------

void MobileMutation::Want::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("artist", artist);
    writer.field("title", title);
    writer.field("format", toString(format));
    writer.field("barcode", barcode);
    writer.field("catalogNumber", catalogNumber);
    writer.field("notes", notes);
    writer.endObject();
}

MobileMutation::Want MobileMutation::Want::decode(const JsonObjectReader &reader)
{
    Want want;
    want.artist = reader.required<QString>("artist");
    want.title = reader.required<QString>("title");
    want.format = reader.requiredEnum("format", mediaFormatFromString);
    want.barcode = reader.required<QString>("barcode");
    want.catalogNumber = reader.required<QString>("catalogNumber");
    want.notes = reader.required<QString>("notes");
    return want;
}

bool operator==(const MobileMutation::Want &a, const MobileMutation::Want &b)
{
    return Text::equalNormalized(a.artist, b.artist) && Text::equalNormalized(a.title, b.title) && a.format == b.format
        && Text::equalNormalized(a.barcode, b.barcode) && Text::equalNormalized(a.catalogNumber, b.catalogNumber)
        && Text::equalNormalized(a.notes, b.notes);
}

void MobileMutation::Purchase::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("wantedID", wantedID);
    writer.field("expected", expected);
    writer.field("location", location);
    writer.optionalField("amount", amount);
    writer.field("currency", currency);
    writer.endObject();
}

MobileMutation::Purchase MobileMutation::Purchase::decode(const JsonObjectReader &reader)
{
    Purchase purchase;
    purchase.wantedID = reader.required<QUuid>("wantedID");
    purchase.expected = reader.required<QString>("expected");
    purchase.location = reader.required<QString>("location");
    purchase.amount = reader.optional<QString>("amount");
    purchase.currency = reader.required<QString>("currency");
    return purchase;
}

bool operator==(const MobileMutation::Purchase &a, const MobileMutation::Purchase &b)
{
    // Presence is compared before the values. Once both sides agree on it, testing a.amount is
    // enough to read b.amount too.
    return a.wantedID == b.wantedID && Text::equalNormalized(a.expected, b.expected)
        && Text::equalNormalized(a.location, b.location) && a.amount.has_value() == b.amount.has_value()
        && (!a.amount || Text::equalNormalized(*a.amount, *b.amount)) && Text::equalNormalized(a.currency, b.currency);
}

void MobileMutation::Listen::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("recordID", recordID);
    writer.field("expected", expected);
    writer.field("notes", notes);
    writer.optionalField("rating", rating);
    writer.endObject();
}

MobileMutation::Listen MobileMutation::Listen::decode(const JsonObjectReader &reader)
{
    Listen listen;
    listen.recordID = reader.required<QUuid>("recordID");
    listen.expected = reader.required<QString>("expected");
    listen.notes = reader.required<QString>("notes");
    listen.rating = reader.optional<qint64>("rating");
    return listen;
}

bool operator==(const MobileMutation::Listen &a, const MobileMutation::Listen &b)
{
    return a.recordID == b.recordID && Text::equalNormalized(a.expected, b.expected)
        && Text::equalNormalized(a.notes, b.notes) && a.rating == b.rating;
}

void MobileMutation::Photo::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("recordID", recordID);
    writer.field("expected", expected);
    writer.field("category", toString(category));
    writer.field("caption", caption);
    writer.field("sha256", sha256);
    writer.field("bytes", bytes);
    writer.endObject();
}

MobileMutation::Photo MobileMutation::Photo::decode(const JsonObjectReader &reader)
{
    Photo photo;
    photo.recordID = reader.required<QUuid>("recordID");
    photo.expected = reader.required<QString>("expected");
    photo.category = reader.requiredEnum("category", recordPhotoCategoryFromString);
    photo.caption = reader.required<QString>("caption");
    photo.sha256 = reader.required<QString>("sha256");
    photo.bytes = reader.required<qint64>("bytes");
    return photo;
}

bool operator==(const MobileMutation::Photo &a, const MobileMutation::Photo &b)
{
    return a.recordID == b.recordID && Text::equalNormalized(a.expected, b.expected) && a.category == b.category
        && Text::equalNormalized(a.caption, b.caption) && Text::equalNormalized(a.sha256, b.sha256)
        && a.bytes == b.bytes;
}

void MobileMutation::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("version", version);
    writer.field("id", id);
    writer.field("createdAtMs", createdAtMs);
    writer.field("kind", toString(kind));
    writer.optionalField("want", want);
    writer.optionalField("purchase", purchase);
    writer.optionalField("listen", listen);
    writer.optionalField("photo", photo);
    writer.optionalField("edit", edit);
    writer.endObject();
}

// Checks presence and types of the fields, not how they fit together: an action with no payload,
// with two, or with a kind that names another payload is decoded all the same. validate() refuses
// those, so it has to run before a payload is used.
MobileMutation MobileMutation::decode(const JsonObjectReader &reader)
{
    MobileMutation mutation;
    mutation.version = reader.required<qint64>("version");
    mutation.id = reader.required<QUuid>("id");
    mutation.createdAtMs = reader.required<qint64>("createdAtMs");
    mutation.kind = reader.requiredEnum("kind", mobileMutationKindFromString);
    mutation.want = reader.optional<Want>("want");
    mutation.purchase = reader.optional<Purchase>("purchase");
    mutation.listen = reader.optional<Listen>("listen");
    mutation.photo = reader.optional<Photo>("photo");
    mutation.edit = reader.optional<MobileCopyEdit>("edit");
    return mutation;
}

QByteArray MobileMutation::toJson() const
{
    // The keys keep the order in which encode() writes them, so moving a field there changes these
    // bytes.
    JsonWriter out(JsonWriter::KeyOrder::asWritten);
    encode(out);
    return out.takeBytes();
}

CodingResult<MobileMutation> MobileMutation::fromJson(const QByteArray &bytes)
{
    // The size is tested before parsing, so an oversized action costs no decoding.
    if (bytes.size() > maximumJsonBytes)
        return CodingError(CodingError::Kind::dataCorrupted, QString(), u"The phone action is too large."_s);
    return decodeJson<MobileMutation>(bytes);
}

std::optional<QByteArray> MobileMutation::photoDataFromBase64(QByteArrayView base64)
{
    // Base64 comes in groups of four characters, padding included, so a text of 10 is refused
    // before any decoding.
    if (base64.size() > maximumBase64PhotoBytes || base64.size() % 4 != 0)
        return std::nullopt;
    auto bytes = strictBase64(base64);
    // The decoded size needs its own test, because padding lets texts of equal length differ by up
    // to two bytes.
    if (!bytes || bytes->size() > maximumPhotoBytes)
        return std::nullopt;
    return bytes;
}

// --- Validation --------------------------------------------------------------

std::optional<Decimal> MobileMutation::purchaseAmount(const QString &text)
{
    // The length is tested before trimming, so spaces around the number count towards the 20.
    if (!atMostCharacters(text, 20))
        return std::nullopt;
    // "7" and "12,50" match; "-3", ".5", "1e3" and "1.234,50" do not.
    static const QRegularExpression pattern(u"^[0-9]+([.,][0-9]+)?$"_s);
    const QString trimmed = Text::trimmed(text);
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    QString posix = trimmed;
    // Either separator is the decimal one: "12,50" becomes "12.50", and "1,234" is a little over
    // one, not a thousand.
    posix.replace(u',', u'.');
    auto amount = Decimal::fromString(posix);
    if (!amount || amount->isNaN())
        return std::nullopt;
    return amount;
}

std::optional<MobileMutationError> MobileMutation::validate(Timestamp at) const
{
    // The phone's clock may run up to 300 seconds ahead: with `at` at 1000 s, 1300000 ms passes
    // and 1300001 ms does not. The comparison is negated as a whole so that a NaN time is refused,
    // since <= with NaN is false.
    if (version != 1 || createdAtMs < 0 || !(double(createdAtMs) / 1000.0 <= at.unixSeconds() + 300.0))
        return MobileMutationError::invalid;
    // The switch below looks just at the payload its kind names, so a second payload would go
    // unnoticed without this count.
    const int payloads = int(want.has_value()) + int(purchase.has_value()) + int(listen.has_value())
        + int(photo.has_value()) + int(edit.has_value());
    if (payloads != 1)
        return MobileMutationError::invalid;
    switch (kind) {
    case Kind::want:
        // One payload of another kind gets past the count and is caught by the test in each of
        // these cases.
        return want ? validateWant(*want) : MobileMutationError::invalid;
    case Kind::purchase:
        return purchase ? validatePurchase(*purchase) : MobileMutationError::invalid;
    case Kind::listen:
        return listen ? validateListen(*listen) : MobileMutationError::invalid;
    case Kind::photo:
        return photo ? validatePhoto(*photo) : MobileMutationError::invalid;
    case Kind::edit:
        return edit ? edit->validate() : MobileMutationError::invalid;
    }
    return MobileMutationError::invalid;
}

// --- Applying ----------------------------------------------------------------

namespace {

// The copy a listen, photo or edit names.
QUuid copyIDOf(const MobileMutation &mutation)
{
    if (mutation.listen)
        return mutation.listen->recordID;
    if (mutation.photo)
        return mutation.photo->recordID;
    // The null id stands for an action without such a payload; after validate() a listen, photo or
    // edit has one.
    return mutation.edit ? mutation.edit->recordID : QUuid();
}

// Divides the work in applyingEach(): these kinds replace one entry of the records and leave the
// rest in place, while a want or purchase changes the wantlist.
bool changesACopy(MobileMutation::Kind kind)
{
    return kind == MobileMutation::Kind::listen || kind == MobileMutation::Kind::photo
        || kind == MobileMutation::Kind::edit;
}

// A listen, photo or edit applied to the copy it names (found by id already).
std::optional<MobileApplyError> applyToCopy(const MobileMutation &mutation, RecordItem &copy,
    const std::optional<QByteArray> &photoData, const MobileMutation::PhotoPreparer &preparePhoto, Timestamp at)
{
    // The action must have passed validate(), because payloads are read below by kind without a
    // test. Each error returns before the first write to copy, so after a failure copy is still as
    // it was given.
    const Timestamp createdAt = createdAtOf(mutation.createdAtMs);
    const QUuid &id = mutation.id;
    // Edits branch off first, as MobileCopyEdit::applying() compares the fingerprint itself and
    // then merges.
    if (mutation.kind == MobileMutation::Kind::edit) {
        auto edited = mutation.edit->applying(copy);
        if (!edited)
            return MobileApplyError(edited.error());
        copy = std::move(edited).value();
        // An edit counts from the moment it is applied, whereas a listen or photo below counts
        // from its creation on the phone.
        copy.setUpdatedAt(later(copy.updatedAt(), at));
        return std::nullopt;
    }
    // With edits dealt with, an action without a listen has a photo.
    const QString &expected = mutation.listen ? mutation.listen->expected : mutation.photo->expected;
    if (MobileMutation::editionFingerprint(copy) != expected)
        return MobileApplyError(MobileMutationError::changed);
    if (mutation.kind == MobileMutation::Kind::listen) {
        QList<ListeningEntry> log = copy.listeningLog();
        // The entry takes the id of the action, so it has to be new within this copy's log.
        if (std::any_of(log.begin(), log.end(), [&id](const ListeningEntry &entry) { return entry.id == id; }))
            return MobileApplyError(MobileMutationError::reusedID);
        const auto &rating = mutation.listen->rating;
        log.append(ListeningEntry(
            id, createdAt, mutation.listen->notes, rating ? std::optional<int>(int(*rating)) : std::nullopt));
        // ListeningEntry::validate() reports by throwing while this function returns its errors,
        // hence the catch. The log is still a local list here and reaches the copy after it has
        // passed.
        try {
            ListeningEntry::validate(log);
        } catch (const CodingError &error) {
            return MobileApplyError(error);
        }
        copy.setListeningLog(log);
    } else {
        const MobileMutation::Photo &photo = *mutation.photo;
        // Absent data, an absent preparer, a wrong length and a wrong digest all give the same
        // error. The length is compared first, which spares the digest for data of the wrong size.
        if (!photoData || !preparePhoto || photoData->size() != photo.bytes
            || MobileMutation::digest(*photoData) != photo.sha256)
            return MobileApplyError(MobileMutationError::photoRequired);
        QList<RecordPhoto> photos = copy.photos();
        if (std::any_of(photos.begin(), photos.end(), [&id](const RecordPhoto &entry) { return entry.id == id; }))
            return MobileApplyError(MobileMutationError::reusedID);
        // The digest was taken of the bytes as received, while the photo keeps what preparePhoto
        // returns, so the stored bytes need not match photo.sha256. Preparing waits until the id
        // is known to be new, so a reused one costs no such work.
        auto prepared = preparePhoto(*photoData);
        if (!prepared)
            return MobileApplyError(prepared.error());
        photos.append(RecordPhoto(id, photo.category, photo.caption, createdAt, std::move(prepared).value()));
        try {
            RecordPhoto::validate(photos);
        } catch (const CodingError &error) {
            return MobileApplyError(error);
        }
        copy.setPhotos(photos);
    }
    copy.setUpdatedAt(later(copy.updatedAt(), createdAt));
    return std::nullopt;
}

} // namespace

// `to` itself is not changed: an error drops the local document, and the caller has to keep the
// returned one for the action to have any effect.
Result<MobileMutation::Applied, MobileApplyError> MobileMutation::applying(const LibraryDocument &to,
    const QUuid &deviceID, const std::optional<QByteArray> &photoData, const PhotoPreparer &preparePhoto,
    Timestamp at) const
{
    if (auto error = validate(at))
        return MobileApplyError(*error);
    const QList<MobileMutationReceipt> &receipts = to.mobileReceipts();
    // The receipts are checked before they are searched; a list that breaks its own rules stops
    // the action whatever its kind.
    if (auto error = MobileMutationReceipt::validate(receipts))
        return MobileApplyError(*error);
    auto digestResult = fingerprint(*this);
    if (!digestResult)
        return MobileApplyError(digestResult.error());
    const QString digest = digestResult.value();

    // This search has to come before the tests for a full list and a used id. A repeated want
    // finds its own id in the wantlist, put there the first time, and would be refused as reused
    // instead of being answered with its receipt.
    const auto stored = std::find_if(receipts.begin(), receipts.end(), [&](const MobileMutationReceipt &receipt) {
        return receipt.deviceID == deviceID && receipt.operationID == id;
    });
    if (stored != receipts.end()) {
        // The same id with another digest is a different action. With the same digest the stored
        // receipt goes back with the document unchanged and the last field set to true.
        if (stored->digest != digest)
            return MobileApplyError(MobileMutationError::reusedID);
        return Applied { to, *stored, true };
    }
    // One receipt is about to be added, so the action that brings the list to maximumCount is the
    // last one accepted.
    if (receipts.size() >= MobileMutationReceipt::maximumCount)
        return MobileApplyError(MobileMutationError::full);
    const auto hasID = [this](const auto &list, const auto &idOf) {
        return std::any_of(list.begin(), list.end(), [&](const auto &entry) { return idOf(entry) == id; });
    };
    // The id may become that of a copy or wanted release, so it must not occur among copies, sales
    // or wanted releases. A receipt that matches here belongs to another device, since this
    // device's own was handled above.
    if (hasID(to.records(), [](const RecordItem &record) { return record.id(); })
        || hasID(to.sales(), [](const SoldRecord &sale) { return sale.record.id(); })
        || hasID(to.wantlist(), [](const WantedRelease &wanted) { return wanted.id; })
        || hasID(receipts, [](const MobileMutationReceipt &receipt) { return receipt.operationID; }))
        return MobileApplyError(MobileMutationError::reusedID);

    LibraryDocument document = to;
    // Right for a want or purchase, whose new entry takes the action's id; the branch for existing
    // copies replaces it with the id of the copy.
    QUuid resultID = id;
    std::optional<QUuid> consumedWantedID;
    const Timestamp createdAt = createdAtOf(createdAtMs);

    if (kind == Kind::want) {
        WantedRelease wanted;
        wanted.id = id;
        wanted.release = wantedCopy(id, createdAt, *want);
        wanted.currency = u"EUR"_s;
        // The notes belong to the wanted release; wantedCopy() leaves those of the release inside
        // it unset.
        wanted.notes = want->notes;
        wanted.createdAt = createdAt;
        QList<WantedRelease> wantlist = document.wantlist();
        wantlist.prepend(wanted);
        document.setWantlist(wantlist);
    } else if (kind == Kind::purchase) {
        QList<WantedRelease> wantlist = document.wantlist();
        const auto found = std::find_if(wantlist.begin(), wantlist.end(),
            [&](const WantedRelease &wanted) { return wanted.id == purchase->wantedID; });
        if (found == wantlist.end())
            return MobileApplyError(MobileMutationError::missing);
        auto print = fingerprint(*found);
        if (!print)
            return MobileApplyError(print.error());
        // If the wanted release was altered after the phone read it, its fingerprint differs and
        // nothing is bought.
        if (print.value() != purchase->expected)
            return MobileApplyError(MobileMutationError::changed);
        // Made before erase(), which removes the entry that found points to.
        const RecordItem copy = purchasedCopy(id, createdAt, *found, *purchase);
        wantlist.erase(found);
        QList<RecordItem> records = document.records();
        records.prepend(copy);
        document.setWantlist(wantlist);
        document.setRecords(records);
        // The wanted release has left the wantlist, so the receipt is where its id is kept.
        consumedWantedID = purchase->wantedID;
    } else {
        resultID = copyIDOf(*this);
        const QList<RecordItem> &records = document.records();
        const auto found = std::find_if(
            records.begin(), records.end(), [&](const RecordItem &record) { return record.id() == resultID; });
        if (found == records.end())
            return MobileApplyError(MobileMutationError::missing);
        // applyToCopy() gets a duplicate, which goes into the list after it has succeeded.
        RecordItem copy = *found;
        if (auto error = applyToCopy(*this, copy, photoData, preparePhoto, at))
            return *error;
        QList<RecordItem> changed = records;
        // The position is worked out within records, the list found belongs to; writing to changed
        // gives that one storage of its own.
        changed[found - records.begin()] = copy;
        document.setRecords(changed);
        // An applied edit raises an older format, say 9, to 11, and leaves 11 and above alone.
        // applyingEach() has the same step for the edits it handles itself.
        if (kind == Kind::edit && document.formatVersion() < 11)
            document.setFormatVersion(11);
    }

    // The time given last is that of applying, not createdAtMs.
    MobileMutationReceipt receipt { deviceID, id, digest, kind, resultID, consumedWantedID, at };
    QList<MobileMutationReceipt> withReceipt = receipts;
    withReceipt.append(receipt);
    document.setMobileReceipts(withReceipt);
    return Applied { document, receipt, false };
}

// Gives one outcome for each delivery, in the same order. A refused action adds its error and the
// next goes on from the document as it stood. Order matters, since an action sees what earlier
// ones changed: a purchase can succeed when the want it names comes before it.
MobileMutation::AppliedEach MobileMutation::applyingEach(const QList<Delivery> &deliveries, const LibraryDocument &to,
    const QUuid &deviceID, const PhotoPreparer &preparePhoto, Timestamp at)
{
    AppliedEach result { to, {} };
    // A receipt dated before 1970 would break the list for the next action:
    // one after another keeps that rule.
    const bool receiptsStayValid = at.isFinite() && at.unixSeconds() >= 0;
    // applying() checks the list for every action; here it is checked once, and the tests in the
    // loop below have to keep it valid from then on.
    const bool receiptsValid = !MobileMutationReceipt::validate(to.mobileReceipts());
    if (!receiptsStayValid || !receiptsValid) {
        for (const Delivery &delivery : deliveries) {
            auto applied = delivery.mutation.applying(result.document, deviceID, delivery.photoData, preparePhoto, at);
            if (!applied) {
                result.outcomes.append(applied.error());
                continue;
            }
            result.outcomes.append(Outcome { applied->receipt, applied->repeated });
            // The move takes the value out of applied, so the receipt and the repeated flag are
            // copied first.
            result.document = std::move(applied).value().document;
        }
        return result;
    }

    // The lists are changed in place and the identifiers found through
    // indexes, so each action costs what its own copy costs.
    QList<RecordItem> records;
    QList<MobileMutationReceipt> receipts;
    QHash<QUuid, qsizetype> copyAt;
    QHash<QUuid, qsizetype> receiptAt;
    QSet<QUuid> otherIDs; // sold copies and wanted releases
    const auto index = [&] {
        records = result.document.records();
        receipts = result.document.mobileReceipts();
        copyAt.clear();
        receiptAt.clear();
        otherIDs.clear();
        // The lowest position is kept to match applying(), where find_if stops at the first copy
        // with the id: with one at 2 and one at 5, both change the copy at 2.
        for (qsizetype i = records.size() - 1; i >= 0; --i)
            copyAt.insert(records.at(i).id(), i); // the first of a repeated id wins
        for (qsizetype i = 0; i < receipts.size(); ++i)
            receiptAt.insert(receipts.at(i).operationID, i);
        for (const SoldRecord &sale : result.document.sales())
            otherIDs.insert(sale.record.id());
        for (const WantedRelease &wanted : result.document.wantlist())
            otherIDs.insert(wanted.id);
    };
    // During the loop these lists are ahead of result.document. Code that reads the document has
    // to call store() before, and code that replaces it has to call index() after, or changes are
    // lost or positions go stale.
    const auto store = [&] {
        result.document.setRecords(records);
        result.document.setMobileReceipts(receipts);
    };
    index();
    for (const Delivery &delivery : deliveries) {
        const MobileMutation &mutation = delivery.mutation;
        if (!changesACopy(mutation.kind)) {
            // Wanted releases change other lists: applied whole, then indexed again.
            store();
            auto applied = mutation.applying(result.document, deviceID, delivery.photoData, preparePhoto, at);
            // After a refusal the document is as store() left it, so the indexes still fit and are
            // not rebuilt.
            if (!applied) {
                result.outcomes.append(applied.error());
                continue;
            }
            result.outcomes.append(Outcome { applied->receipt, applied->repeated });
            result.document = std::move(applied).value().document;
            // A purchase puts its copy at the front, which shifts the positions in copyAt by one,
            // and a want adds an id to otherIDs.
            index();
            continue;
        }
        // From here the tests follow the order of applying(), so an action that breaks two rules
        // gets the same error on either path.
        if (auto error = mutation.validate(at)) {
            result.outcomes.append(MobileApplyError(*error));
            continue;
        }
        auto digest = fingerprint(mutation);
        if (!digest) {
            result.outcomes.append(MobileApplyError(digest.error()));
            continue;
        }
        // The index knows the operation id alone, so the device is compared separately. Another
        // device's receipt passes this branch and is refused as a reused id further down, which is
        // why `stored` is tested again there.
        const auto stored = receiptAt.constFind(mutation.id);
        if (stored != receiptAt.constEnd() && receipts.at(*stored).deviceID == deviceID) {
            const MobileMutationReceipt &receipt = receipts.at(*stored);
            if (receipt.digest == digest.value())
                result.outcomes.append(Outcome { receipt, true });
            else
                result.outcomes.append(MobileApplyError(MobileMutationError::reusedID));
            continue;
        }
        if (receipts.size() >= MobileMutationReceipt::maximumCount) {
            result.outcomes.append(MobileApplyError(MobileMutationError::full));
            continue;
        }
        if (copyAt.contains(mutation.id) || otherIDs.contains(mutation.id) || stored != receiptAt.constEnd()) {
            result.outcomes.append(MobileApplyError(MobileMutationError::reusedID));
            continue;
        }
        const QUuid copyID = copyIDOf(mutation);
        const auto position = copyAt.constFind(copyID);
        if (position == copyAt.constEnd()) {
            result.outcomes.append(MobileApplyError(MobileMutationError::missing));
            continue;
        }
        RecordItem copy = records.at(*position);
        if (auto error = applyToCopy(mutation, copy, delivery.photoData, preparePhoto, at)) {
            result.outcomes.append(*error);
            continue;
        }
        // Replacing an entry moves no other, and the copy keeps its id, so copyAt stays right
        // without an update.
        records[*position] = copy;
        if (mutation.kind == Kind::edit && result.document.formatVersion() < 11)
            result.document.setFormatVersion(11);
        const MobileMutationReceipt receipt { deviceID, mutation.id, digest.value(), mutation.kind, copyID,
            std::nullopt, at };
        receipts.append(receipt);
        // Entered at once, so that a second delivery of this action later in the list is answered
        // from the receipt just added.
        receiptAt.insert(mutation.id, receipts.size() - 1);
        result.outcomes.append(Outcome { receipt, false });
    }
    // Brings back the copies and receipts changed since the last store(); without it the returned
    // document would lack them.
    store();
    return result;
}

} // namespace sleevebox
