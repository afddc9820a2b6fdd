// The operations of box inventory checks: starting, observing and closing a
// check, on the check value and on the library document.
#include "core/library/box_inventory_check.h"

#include "core/library/box_address.h"
#include "core/library/library_document.h"
#include "core/library/saved_box.h"
#include "core/model/record_item.h"
#include "core/model/text_equality.h"
#include "core/values/barcode.h"
#include "core/values/text.h"

#include <QSet>

#include <algorithm>

namespace sleevebox {

namespace {

// The normalized barcode wins; the original is used only when there is no normalized one. Both the
// snapshot and the matching in candidates() go through here, so they start from the same text.
QString barcodeOf(const RecordItem &record)
{
    return record.barcodeNormalized().isEmpty() ? record.barcodeOriginal() : record.barcodeNormalized();
}

// One common variant is enough. The caller works out the variants of the scan once, while those of
// the record's barcode are worked out here for each record.
bool shareVariant(const QStringList &variants, const QString &barcode)
{
    const QStringList other = Barcode::normalizedCandidates(barcode);
    return std::any_of(variants.cbegin(), variants.cend(), [&](const QString &v) { return other.contains(v); });
}

// The set drops repeated ids, so it ends up smaller than the list when one occurs: ids A, B, A
// give two entries for three records. An empty list passes.
bool idsAreUnique(const QList<RecordItem> &records)
{
    QSet<QUuid> ids;
    ids.reserve(records.size());
    for (const RecordItem &record : records)
        ids.insert(record.id());
    return ids.size() == records.size();
}

// The later of `at` and the last recorded date, so dates never run backwards.
Timestamp notBefore(const BoxInventoryCheck &check, Timestamp at)
{
    // The first observation is held to the start date, later ones to the one before. With a last
    // date of 10:05, an `at` of 10:03 becomes 10:05, while 10:07 is kept.
    const Timestamp previous = check.observations.isEmpty() ? check.startedAt : check.observations.last().date;
    return at < previous ? previous : at;
}

// Returns a copy of the box, or nothing when the id is gone, which matchesCurrentContents()
// answers with false.
std::optional<SavedBox> boxWithID(const QList<SavedBox> &boxes, const QUuid &id)
{
    for (const SavedBox &box : boxes) {
        if (box.id == id)
            return box;
    }
    return std::nullopt;
}

} // namespace

// Texts that are too long are cut, not refused. The barcode can be cut as well, so matching a scan
// works on the record and not on this copy.
InventoryCopy InventoryCopy::of(const RecordItem &record)
{
    InventoryCopy copy;
    copy.id = record.id();
    copy.artist = Text::firstCharacters(record.artist(), maximumTextLength);
    copy.title = Text::firstCharacters(record.title(), maximumTextLength);
    copy.format = record.format();
    copy.barcode = Text::firstCharacters(barcodeOf(record), maximumBarcodeLength);
    copy.location = Text::firstCharacters(record.location(), maximumTextLength);
    return copy;
}

qsizetype BoxInventoryCheck::observationLimit(qint64 capacity)
{
    // A capacity below 1 counts as 1, so the limit is at least 10. A capacity of 50 gives 500; one
    // of 600 would give 6,000 and is held at 5,000.
    const qint64 limit = std::max<qint64>(capacity, 1) * observationsPerCapacity;
    return qsizetype(std::min<qint64>(limit, maximumObservations));
}

// Everything is tested before a check is returned, so the caller gets either a complete snapshot
// or an error.
Result<BoxInventoryCheck, StorageLayoutError> BoxInventoryCheck::start(const QUuid &id, const SavedBox &box,
    const std::optional<BoxAddress> &address, const QList<RecordItem> &records, Timestamp at)
{
    if (!box.isValid())
        return StorageLayoutError::invalid;
    // Having no address is allowed, but a given one must belong to this very box.
    if (address && (address->id() != box.id || !address->isValid()))
        return StorageLayoutError::invalid;
    // Copies are told apart by id alone in found(), missing() and hasObserved(), so a repeated id
    // would make two copies count as one.
    if (!idsAreUnique(records))
        return StorageLayoutError::invalid;

    BoxInventoryCheck check;
    check.id = id;
    check.boxID = box.id;
    check.boxName = box.name;
    // Without an address, the path consists of the box name alone.
    check.address = address ? address->components(box) : QStringList { box.name };
    const QList<RecordItem> contents = box.contents(records);
    check.expected.reserve(contents.size());
    for (const RecordItem &record : contents)
        check.expected.append(InventoryCopy::of(record));
    check.startedAt = at;
    check.status = Status::inProgress;
    // The finished value must pass the same rules as a stored check. The date has no test of its
    // own above, so a date that is not finite is left to this call.
    if (auto error = check.validate())
        return *error;
    return check;
}

// An unusable code is an error, while a usable code that fits no record gives an empty list.
// Callers have to tell the two apart, as observe() does by testing for both.
Result<QList<RecordItem>, StorageLayoutError> BoxInventoryCheck::candidates(
    const QString &text, const QList<RecordItem> &records)
{
    const auto digits = normalizedScan(text);
    if (!digits)
        return digits.error();
    const QStringList variants = Barcode::normalizedCandidates(digits.value());
    QList<RecordItem> matches;
    for (const RecordItem &record : records) {
        if (record.format() != MediaFormat::digital && shareVariant(variants, barcodeOf(record)))
            matches.append(record);
    }
    return matches;
}

// Membership is decided by id against the snapshot, not against the current box, so later edits to
// the library do not move an observation between the lists. Each observation falls into exactly
// one of found(), misplaced() and unregistered().
QList<BoxObservation> BoxInventoryCheck::found() const
{
    QSet<QUuid> expectedIDs;
    for (const InventoryCopy &copy : expected)
        expectedIDs.insert(copy.id);
    QList<BoxObservation> result;
    for (const BoxObservation &observation : observations) {
        if (observation.copy && expectedIDs.contains(observation.copy->id))
            result.append(observation);
    }
    return result;
}

QList<BoxObservation> BoxInventoryCheck::misplaced() const
{
    QSet<QUuid> expectedIDs;
    for (const InventoryCopy &copy : expected)
        expectedIDs.insert(copy.id);
    QList<BoxObservation> result;
    for (const BoxObservation &observation : observations) {
        if (observation.copy && !expectedIDs.contains(observation.copy->id))
            result.append(observation);
    }
    return result;
}

QList<BoxObservation> BoxInventoryCheck::unregistered() const
{
    QList<BoxObservation> result;
    for (const BoxObservation &observation : observations) {
        if (!observation.copy)
            result.append(observation);
    }
    return result;
}

// The ids of misplaced copies are gathered too, but have no effect because only expected copies
// are walked. The result keeps the snapshot's order.
QList<InventoryCopy> BoxInventoryCheck::missing() const
{
    QSet<QUuid> seen;
    for (const BoxObservation &observation : observations) {
        if (observation.copy)
            seen.insert(observation.copy->id);
    }
    QList<InventoryCopy> result;
    for (const InventoryCopy &copy : expected) {
        if (!seen.contains(copy.id))
            result.append(copy);
    }
    return result;
}

// Observations without a copy never match, so the same unregistered barcode can be recorded more
// than once.
bool BoxInventoryCheck::hasObserved(const QUuid &copyID) const
{
    return std::any_of(observations.cbegin(), observations.cend(),
        [&](const BoxObservation &observation) { return observation.copy && observation.copy->id == copyID; });
}

bool BoxInventoryCheck::matchesCurrentContents(
    const std::optional<SavedBox> &box, const QList<RecordItem> &records) const
{
    // The test for a missing box has to come first, since the later ones read from it.
    if (!box || box->id != boxID || !TextEquality::equal(box->name, boxName) || !idsAreUnique(records))
        return false;
    const QList<RecordItem> contents = box->contents(records);
    // Equal sizes are what make indexing both lists with one counter valid below.
    if (contents.size() != expected.size())
        return false;
    // Only ids are compared. An edited artist or title still matches, but a copy added, removed or
    // put in another order does not.
    for (qsizetype i = 0; i < contents.size(); ++i) {
        if (contents[i].id() != expected[i].id)
            return false;
    }
    return true;
}

// The check is changed only by the append near the end, so every refusal leaves it as it was. The
// order of the tests decides which error is reported when several apply.
std::optional<StorageLayoutError> BoxInventoryCheck::observe(
    const QString &barcode, const std::optional<RecordItem> &copy, Timestamp at)
{
    if (auto error = validate())
        return error;
    if (status != Status::inProgress)
        return StorageLayoutError::closed;
    QString code;
    if (!barcode.isEmpty()) {
        const auto normalized = normalizedScan(barcode);
        if (!normalized)
            return normalized.error();
        code = normalized.value();
    }
    // A barcode that was given has either been normalized or has already caused a return. An empty
    // code therefore means a manual pick, which needs a copy.
    if (code.isEmpty() && !copy)
        return StorageLayoutError::invalidBarcode;
    if (copy) {
        if (copy->format() == MediaFormat::digital)
            return StorageLayoutError::invalid;
        // A copy can be recorded once per check, whether it was scanned or picked by hand.
        if (hasObserved(copy->id()))
            return StorageLayoutError::alreadyObserved;
        // The chosen copy must fit the scanned code by the same rule that candidates() uses to
        // offer copies, so it is run on a list of just this one. A manual pick has no code to
        // compare.
        if (!code.isEmpty()) {
            const auto matches = candidates(code, { *copy });
            if (!matches || matches->isEmpty())
                return StorageLayoutError::wrongCopy;
        }
    }
    if (!at.isFinite())
        return StorageLayoutError::invalid;
    BoxObservation observation;
    observation.id = QUuid::createUuid();
    observation.date = notBefore(*this, at);
    observation.barcode = code;
    if (copy)
        observation.copy = InventoryCopy::of(*copy);
    observations.append(observation);
    return std::nullopt;
}

// Cancelling and completing differ only in the status; both set an end date. Once closed, the
// check refuses further calls to observe() and finish() with `closed`.
std::optional<StorageLayoutError> BoxInventoryCheck::finish(bool cancelled, Timestamp at)
{
    if (auto error = validate())
        return error;
    if (status != Status::inProgress)
        return StorageLayoutError::closed;
    if (!at.isFinite())
        return StorageLayoutError::invalid;
    status = cancelled ? Status::cancelled : Status::completed;
    endedAt = notBefore(*this, at);
    return std::nullopt;
}

// --- Library document ----------------------------------------------------------

Result<QUuid, StorageLayoutError> LibraryDocument::startBoxInventory(const SavedBox &box, Timestamp at)
{
    // The whole box is compared, not just its id, so a caller holding an outdated box is refused.
    if (!savedBoxes().contains(box))
        return StorageLayoutError::changed;
    // Changes are made to a local layout and reach the document only through setStorageLayout() at
    // the end, so an early return changes nothing.
    StorageLayout layout = storageLayout();
    // A box can have one check in progress at a time. Its closed checks do not block a new one.
    for (const BoxInventoryCheck &check : std::as_const(layout.checks)) {
        if (check.boxID == box.id && check.status == BoxInventoryCheck::Status::inProgress)
            return StorageLayoutError::activeCheck;
    }
    std::optional<BoxAddress> address;
    for (const BoxAddress &stored : std::as_const(layout.addresses)) {
        if (stored.id() == box.id) {
            address = stored;
            break;
        }
    }
    auto check = BoxInventoryCheck::start(QUuid::createUuid(), box, address, records(), at);
    if (!check)
        return check.error();
    // The id has to be read before the check is moved into the list.
    const QUuid id = check->id;
    layout.checks.append(std::move(check).value());
    setStorageLayout(layout);
    return id;
}

// The caller passes the check as it last saw it. It must still equal the stored one, so an
// observation based on an outdated view is refused instead of being added to a newer state.
std::optional<StorageLayoutError> LibraryDocument::observeBoxInventory(
    const BoxInventoryCheck &check, const QString &barcode, const std::optional<QUuid> &copyID, Timestamp at)
{
    StorageLayout layout = storageLayout();
    const auto stored = std::find_if(layout.checks.cbegin(), layout.checks.cend(),
        [&](const BoxInventoryCheck &candidate) { return candidate.id == check.id; });
    if (stored == layout.checks.cend() || !(*stored == check))
        return StorageLayoutError::changed;
    const std::optional<SavedBox> box = boxWithID(savedBoxes(), check.boxID);
    // The snapshot must still describe the box, otherwise found, misplaced and missing copies
    // would be judged against contents that no longer exist.
    if (!stored->matchesCurrentContents(box, records()))
        return StorageLayoutError::contentsChanged;
    std::optional<RecordItem> copy;
    // The id is looked up in the whole library, not just in this box, which is how a copy from
    // elsewhere can be recorded as misplaced. No id means an unregistered item.
    if (copyID) {
        const auto found = std::find_if(
            records().cbegin(), records().cend(), [&](const RecordItem &r) { return r.id() == *copyID; });
        if (found == records().cend())
            return StorageLayoutError::missingCopy;
        copy = *found;
    }
    // The observation is added to a copy first. The limit below counts the new observation too:
    // for a capacity of 50, the 500th is accepted and the 501st is dropped together with this
    // copy.
    BoxInventoryCheck changed = *stored;
    if (auto error = changed.observe(barcode, copy, at))
        return error;
    // The box exists: its contents matched. Tested last, so every other refusal keeps its place.
    if (changed.observations.size() > BoxInventoryCheck::observationLimit(box->capacity))
        return StorageLayoutError::observationLimit;
    layout.checks[stored - layout.checks.cbegin()] = std::move(changed);
    setStorageLayout(layout);
    return std::nullopt;
}

std::optional<StorageLayoutError> LibraryDocument::finishBoxInventory(
    const BoxInventoryCheck &check, bool cancelled, Timestamp at)
{
    StorageLayout layout = storageLayout();
    const auto stored = std::find_if(layout.checks.cbegin(), layout.checks.cend(),
        [&](const BoxInventoryCheck &candidate) { return candidate.id == check.id; });
    if (stored == layout.checks.cend() || !(*stored == check))
        return StorageLayoutError::changed;
    // Cancelling skips the comparison, so a check whose box has changed or is gone can still be
    // closed. Completing it requires unchanged contents.
    if (!cancelled && !stored->matchesCurrentContents(boxWithID(savedBoxes(), check.boxID), records()))
        return StorageLayoutError::contentsChanged;
    BoxInventoryCheck closed = *stored;
    if (auto error = closed.finish(cancelled, at))
        return error;
    // The closed check has to be in the list before the count below, which includes it.
    layout.checks[stored - layout.checks.cbegin()] = std::move(closed);

    // Closed checks are history, kept up to a bound per box: the oldest go.
    qsizetype closedOfBox = std::count_if(layout.checks.cbegin(), layout.checks.cend(), [&](const auto &c) {
        return c.boxID == check.boxID && c.status != BoxInventoryCheck::Status::inProgress;
    });
    // New checks are appended, so walking from the front meets the ones started first. With 51
    // closed checks of this box, one is removed; checks in progress and those of other boxes are
    // passed over.
    for (qsizetype i = 0; i < layout.checks.size() && closedOfBox > BoxInventoryCheck::maximumClosedChecksPerBox;) {
        const BoxInventoryCheck &candidate = layout.checks.at(i);
        if (candidate.boxID == check.boxID && candidate.status != BoxInventoryCheck::Status::inProgress) {
            // The next check slides into position i, so i must not advance here. `candidate`
            // refers into the list and must not be used after the removal.
            layout.checks.removeAt(i);
            --closedOfBox;
        } else {
            ++i;
        }
    }
    setStorageLayout(layout);
    return std::nullopt;
}

} // namespace sleevebox
