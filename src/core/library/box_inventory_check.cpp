/*
 * Normalizes scanned barcodes and checks, stores and compares the record of one box inventory.
 * validate goes from the box and its address to the expected copies, then to the observations and
 * the end time, and stops at the first rule broken. It uses normalizedScan again to require that
 * stored barcodes are already in the form a scan is reduced to. Decoding fills the fields without
 * calling validate.
 */
#include "core/library/box_inventory_check.h"

#include "core/library/storage_text.h"
#include "core/model/text_equality.h"
#include "core/values/barcode.h"
#include "core/values/enum_text.h"
#include "core/values/text.h"

#include <QSet>

namespace sleevebox {

namespace {

bool isAsciiWhitespace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

// One shared variant is enough, so two codes written differently can still match. A code with no
// variants matches nothing.
bool barcodesMatch(const QString &scan, const QString &copyBarcode)
{
    const QStringList scanVariants = Barcode::normalizedCandidates(scan);
    const QStringList copyVariants = Barcode::normalizedCandidates(copyBarcode);
    for (const QString &variant : scanVariants) {
        if (copyVariants.contains(variant))
            return true;
    }
    return false;
}

bool isAddressElement(const QString &element, qsizetype maximumLength)
{
    return !element.isEmpty() && Text::characterCount(element) <= maximumLength
        && !StorageText::containsControlCharacter(element);
}

} // namespace

QString toString(BoxInventoryCheck::Status status)
{
    switch (status) {
    case BoxInventoryCheck::Status::inProgress:
        return QStringLiteral("inProgress");
    case BoxInventoryCheck::Status::completed:
        return QStringLiteral("completed");
    case BoxInventoryCheck::Status::cancelled:
        return QStringLiteral("cancelled");
    }
    return QString();
}

std::optional<BoxInventoryCheck::Status> boxInventoryStatusFromString(QStringView text)
{
    // A status missing from this list could be written by toString but not read back.
    static constexpr BoxInventoryCheck::Status statuses[] = { BoxInventoryCheck::Status::inProgress,
        BoxInventoryCheck::Status::completed, BoxInventoryCheck::Status::cancelled };
    return enumFromText<BoxInventoryCheck::Status>(text, statuses);
}

// Drops ASCII white space between digits, then tests the length: "0 12345 67890 5" gives the 12
// digits "012345678905". A hyphen or letter fails the whole scan, and the check digit is not
// tested.
Result<QString, StorageLayoutError> BoxInventoryCheck::normalizedScan(const QString &text)
{
    const QStringView trimmed = Text::trimmedView(text);
    if (trimmed.isEmpty())
        return StorageLayoutError::invalidBarcode;
    QString digits;
    for (QChar c : trimmed) {
        // The explicit range admits ASCII digits only; QChar::isDigit would also accept digits of
        // other scripts.
        if (c >= u'0' && c <= u'9')
            digits.append(c);
        else if (!isAsciiWhitespace(c))
            return StorageLayoutError::invalidBarcode;
    }
    const qsizetype count = digits.size();
    if (count != 8 && count != 12 && count != 13 && count != 14)
        return StorageLayoutError::invalidBarcode;
    return digits;
}

std::optional<StorageLayoutError> BoxInventoryCheck::validate() const
{
    constexpr auto invalid = StorageLayoutError::invalid;

    if (boxName.isEmpty() || Text::characterCount(boxName) > maximumNameLength)
        return invalid;
    // The address ends with the box's own name, unlike the parents of a BoxAddress. The empty test
    // must come first because last() needs an element.
    if (address.isEmpty() || address.size() > maximumAddressLength || !TextEquality::equal(address.last(), boxName))
        return invalid;
    for (const QString &element : address) {
        if (!isAddressElement(element, maximumNameLength))
            return invalid;
    }
    if (!startedAt.isFinite())
        return invalid;

    // The set collapses repeated ids, so a smaller size than the list means a copy is expected
    // twice.
    QSet<QUuid> expectedIDs;
    for (const InventoryCopy &copy : expected)
        expectedIDs.insert(copy.id);
    if (expectedIDs.size() != expected.size())
        return invalid;
    // Each expected copy must name this box as its location; observed copies are not held to that.
    for (const InventoryCopy &copy : expected) {
        if (!copy.isWithinLimits() || !TextEquality::equal(copy.location, boxName))
            return invalid;
    }

    QSet<QUuid> observationIDs;
    QSet<QUuid> observedCopies;
    for (const BoxObservation &observation : observations) {
        observationIDs.insert(observation.id);
        // A copy may be observed once at most. Observations without a copy are not compared with
        // each other, so the same unmatched barcode may occur repeatedly under different
        // observation ids.
        if (observation.copy) {
            if (observedCopies.contains(observation.copy->id))
                return invalid;
            observedCopies.insert(observation.copy->id);
        }
    }
    if (observationIDs.size() != observations.size())
        return invalid;

    // Both sides must agree: a check in progress has no end time, while a completed or cancelled
    // one must have one.
    if ((status == Status::inProgress) != !endedAt.has_value())
        return invalid;

    // Observations must be in time order, starting no earlier than the check itself; equal times
    // pass. After the loop this holds the last observation's time, or the start when there are
    // none, and the end time is tested against it.
    Timestamp previous = startedAt;
    for (const BoxObservation &observation : observations) {
        if (!observation.date.isFinite() || observation.date < previous)
            return invalid;
        previous = observation.date;
    }

    for (const BoxObservation &observation : observations) {
        if (observation.copy && !observation.copy->isWithinLimits())
            return invalid;
        if (!observation.barcode.isEmpty()) {
            const auto normalized = normalizedScan(observation.barcode);
            // The barcode must equal its own normalized form, so a stored code that still contains
            // spaces is refused even though its digits are valid.
            if (!normalized || normalized.value() != observation.barcode)
                return invalid;
        } else if (!observation.copy) {
            // An observation needs a barcode, a copy or both; with neither it records nothing.
            return invalid;
        }
        // When both are present, the copy's own barcode must match the scanned one. A copy
        // observed without a scan skips this test.
        if (!observation.barcode.isEmpty() && observation.copy
            && !barcodesMatch(observation.barcode, observation.copy->barcode))
            return invalid;
    }

    if (endedAt && (!endedAt->isFinite() || *endedAt < previous))
        return invalid;
    return std::nullopt;
}

void BoxInventoryCheck::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("boxID", boxID);
    writer.field("boxName", boxName);
    writer.field("address", address);
    writer.field("expected", expected);
    writer.field("startedAt", startedAt);
    writer.field("status", toString(status));
    writer.optionalField("endedAt", endedAt);
    writer.field("observations", observations);
    writer.endObject();
}

BoxInventoryCheck BoxInventoryCheck::decode(const JsonObjectReader &reader)
{
    BoxInventoryCheck check;
    check.id = reader.required<QUuid>("id");
    check.boxID = reader.required<QUuid>("boxID");
    check.boxName = reader.required<QString>("boxName");
    check.address = reader.required<QList<QString>>("address");
    check.expected = reader.required<QList<InventoryCopy>>("expected");
    check.startedAt = reader.required<Timestamp>("startedAt");
    check.status = reader.requiredEnum("status", boxInventoryStatusFromString);
    check.endedAt = reader.optional<Timestamp>("endedAt");
    check.observations = reader.required<QList<BoxObservation>>("observations");
    return check;
}

bool operator==(const BoxInventoryCheck &a, const BoxInventoryCheck &b)
{
    // Name and address go through TextEquality, while the lists compare element by element, so the
    // order of expected copies and observations counts.
    return a.id == b.id && a.boxID == b.boxID && TextEquality::equal(a.boxName, b.boxName)
        && TextEquality::equal(a.address, b.address) && a.expected == b.expected && a.startedAt == b.startedAt
        && a.status == b.status && a.endedAt == b.endedAt && a.observations == b.observations;
}

} // namespace sleevebox
