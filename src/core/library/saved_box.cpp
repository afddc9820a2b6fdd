/*
 * Works out what a box holds, where a new copy belongs in it, and how the box is labelled, stored
 * and checked. Membership is not stored: it comes from the location of the copies passed in, while
 * recordIDs supplies just their order. contents() is the base for both placement methods:
 * insertionIndex() answers for one box, and insertionTargets() compares several boxes. Decoding
 * does not validate, so isValid() has to be asked separately.
 */
#include "core/library/saved_box.h"

#include "core/library/storage_text.h"
#include "core/model/record_item.h"
#include "core/model/text_equality.h"
#include "core/query/collection_query.h"
#include "core/values/text.h"

#include <QHash>

#include <algorithm>

namespace sleevebox {

QString SavedBox::mobileWebHost()
{
    return QStringLiteral("box.zq8.app");
}

bool SavedBox::isValid() const
{
    if (Text::isBlank(name) || Text::characterCount(name) > maximumNameLength
        || StorageText::containsControlCharacter(name))
        return false;
    if (capacity < minimumCapacity || capacity > maximumCapacity)
        return false;
    // A set drops repeats, so a smaller size than the list means that some id is listed twice.
    const QSet<QUuid> listed(recordIDs.cbegin(), recordIDs.cend());
    if (listed.size() != recordIDs.size())
        return false;
    return std::all_of(packedIDs.cbegin(), packedIDs.cend(), [&](const QUuid &id) { return listed.contains(id); });
}

namespace {

// Compares ids in order and ignores other fields, which is enough to tell whether sorting moved a
// copy.
bool sameIDs(const QList<RecordItem> &a, const QList<RecordItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id() != b[i].id())
            return false;
    }
    return true;
}

qsizetype firstIndexOf(const QList<RecordItem> &records, const QUuid &id)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].id() == id)
            return i;
    }
    return -1;
}

// The location is compared in full, without trimming or ignoring case here, so renaming a box
// empties it unless the copies' locations are changed too.
bool isInBox(const RecordItem &record, const QString &boxName)
{
    return record.format() != MediaFormat::digital && TextEquality::equal(record.location(), boxName);
}

} // namespace

QList<RecordItem> SavedBox::contents(const QList<RecordItem> &records, CollectionSortCache *sortCache) const
{
    QList<RecordItem> boxCopies;
    QHash<QUuid, qsizetype> byID;
    for (const RecordItem &record : records) {
        if (!isInBox(record, name))
            continue;
        // The size before the append is the index the copy is about to get, so the two lines must
        // keep this order.
        byID.insert(record.id(), boxCopies.size());
        boxCopies.append(record);
    }

    QList<RecordItem> result;
    QSet<QUuid> listed;
    for (const QUuid &id : recordIDs) {
        // Ids whose copy has left the box are recorded too; that is harmless, because the set is
        // tested just against copies in the box. An id listed twice would put its copy in the
        // result twice, which isValid() rules out.
        listed.insert(id);
        const auto found = byID.constFind(id);
        if (found != byID.cend())
            result.append(boxCopies[*found]);
    }
    QList<RecordItem> unlisted;
    for (const RecordItem &record : std::as_const(boxCopies)) {
        if (!listed.contains(record.id()))
            unlisted.append(record);
    }
    result.append(CollectionQuery::sorted(unlisted, sort, ascending, sortCache));
    return result;
}

std::optional<qsizetype> SavedBox::insertionIndex(const RecordItem &record, const QList<RecordItem> &records) const
{
    const QList<RecordItem> current = contents(records);
    // Counts the copies present, not the length of recordIDs, so listed ids whose copy has left
    // take up no room.
    if (current.size() >= capacity)
        return std::nullopt;
    for (const RecordItem &copy : current) {
        if (copy.id() == record.id() || copy.format() != record.format())
            return std::nullopt;
    }
    // A position found by sorting means something only if the box already stands in that order. If
    // B, A, C was arranged by hand in an ascending box, sorting gives A, B, C, the ids differ and
    // no index is offered.
    if (!sameIDs(CollectionQuery::sorted(current, sort, ascending), current))
        return std::nullopt;
    QList<RecordItem> withRecord = current;
    withRecord.append(record);
    // The new copy is sorted together with the others and then looked up by id. For A, C, D and a
    // new B the order becomes A, B, C, D and the index is 1; an empty box gives 0.
    return firstIndexOf(CollectionQuery::sorted(withRecord, sort, ascending), record.id());
}

QList<QUuid> SavedBox::insertionTargets(
    const RecordItem &record, const QList<SavedBox> &boxes, const QList<RecordItem> &records)
{
    if (record.format() == MediaFormat::digital)
        return {};

    // Group the library by location once instead of scanning it per box.
    QHash<QString, QList<RecordItem>> byLocation;
    // Composing the text gives canonically equal spellings the same key. This grouping just
    // narrows the search: contents() tests the copies again and drops the digital ones.
    for (const RecordItem &copy : records)
        byLocation[copy.location().normalized(QString::NormalizationForm_C)].append(copy);

    struct Candidate {
        qsizetype boxIndex;
        QList<RecordItem> contents;
    };
    QList<QList<Candidate>> groups;
    QList<std::pair<CollectionSort, bool>> groupKeys;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const SavedBox &box = boxes[i];
        const QList<RecordItem> boxContents
            = box.contents(byLocation.value(box.name.normalized(QString::NormalizationForm_C)));
        // An empty box has no neighbour to offer, so it cannot be a target here, although
        // insertionIndex() accepts it.
        if (boxContents.isEmpty())
            continue;
        const bool sameFormat = std::all_of(boxContents.cbegin(), boxContents.cend(),
            [&](const RecordItem &copy) { return copy.format() == record.format(); });
        if (!sameFormat)
            continue;
        // Boxes with the same sort and direction are treated as one long run continuing from box
        // to box; different orders cannot be merged, so they form separate groups.
        const std::pair<CollectionSort, bool> key { box.sort, box.ascending };
        qsizetype group = groupKeys.indexOf(key);
        if (group < 0) {
            group = groupKeys.size();
            groupKeys.append(key);
            groups.append(QList<Candidate>());
        }
        groups[group].append({ i, boxContents });
    }

    QSet<qsizetype> targets;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        QList<RecordItem> joined;
        QHash<QUuid, QList<qsizetype>> boxesOfCopy;
        for (const Candidate &candidate : std::as_const(groups[g])) {
            for (const RecordItem &copy : candidate.contents) {
                joined.append(copy);
                // Holds a list because boxes with equal names contain the same copies, and a copy
                // then leads to more than one box.
                boxesOfCopy[copy.id()].append(candidate.boxIndex);
            }
        }
        joined.append(record);
        const QList<RecordItem> ordered = CollectionQuery::sorted(joined, groupKeys[g].first, groupKeys[g].second);
        const qsizetype position = firstIndexOf(ordered, record.id());
        // The copies just before and after the new one decide the targets. If one box ends at L
        // and the next starts at N, an M stands between them and both boxes are returned. At
        // either end of the run one neighbour is absent and is skipped. Capacity is not looked at,
        // so a full box can be named.
        for (const qsizetype neighbour : { position - 1, position + 1 }) {
            if (neighbour < 0 || neighbour >= ordered.size())
                continue;
            for (const qsizetype boxIndex : boxesOfCopy.value(ordered[neighbour].id()))
                targets.insert(boxIndex);
        }
    }

    QList<QUuid> result;
    // The set has no useful order, so the boxes are walked again to return the ids in the order
    // given.
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        if (targets.contains(i))
            result.append(boxes[i].id);
    }
    return result;
}

QString SavedBox::mobileURL() const
{
    static const QByteArray hex = QByteArrayLiteral("0123456789ABCDEF");
    QString encoded;
    for (const char byte : name.toUtf8()) {
        // Where char is signed, bytes from 0x80 up would be negative and give a wrong index into
        // the digit table.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            encoded.append(QLatin1Char(char(c)));
        } else {
            // The byte is split into two hex digits: a space, 0x20, becomes %20, and é, stored in
            // UTF-8 as 0xC3 0xA9, becomes %C3%A9.
            encoded.append(QLatin1Char('%'));
            encoded.append(QLatin1Char(hex[c >> 4]));
            encoded.append(QLatin1Char(hex[c & 0xF]));
        }
    }
    return QStringLiteral("https://") + mobileWebHost() + QStringLiteral("/#location=") + encoded;
}

void SavedBox::encode(JsonWriter &writer) const
{
    QStringList packed;
    for (const QUuid &id : packedIDs)
        packed.append(Text::uuidString(id));
    // A QSet has no fixed iteration order, so sorting is what makes the output repeatable.
    // recordIDs is written unsorted because its order is data.
    packed.sort();

    writer.beginObject();
    writer.field("id", id);
    writer.field("name", name);
    writer.field("capacity", capacity);
    writer.field("recordIDs", recordIDs);
    writer.field("packedIDs", packed);
    writer.field("sort", toString(sort));
    writer.field("ascending", ascending);
    writer.endObject();
}

SavedBox SavedBox::decode(const JsonObjectReader &reader)
{
    SavedBox box;
    box.id = reader.required<QUuid>("id");
    box.name = reader.required<QString>("name");
    box.capacity = reader.required<qint64>("capacity");
    box.recordIDs = reader.required<QList<QUuid>>("recordIDs");
    const QList<QUuid> packed = reader.required<QList<QUuid>>("packedIDs");
    // Repeated packed ids collapse in the set without an error.
    box.packedIDs = QSet<QUuid>(packed.cbegin(), packed.cend());
    box.sort = reader.requiredEnum("sort", collectionSortFromString);
    box.ascending = reader.required<bool>("ascending");
    return box;
}

bool operator==(const SavedBox &a, const SavedBox &b)
{
    return a.id == b.id && TextEquality::equal(a.name, b.name) && a.capacity == b.capacity && a.recordIDs == b.recordIDs
        && a.packedIDs == b.packedIDs && a.sort == b.sort && a.ascending == b.ascending;
}

namespace SavedBoxCapacityEditor {

std::optional<qint64> value(const QString &text)
{
    const QStringView trimmed = Text::trimmedView(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    qint64 result = 0;
    for (QChar c : trimmed) {
        // The explicit range admits ASCII digits alone, so a sign, a decimal point, an inner space
        // or digits of another script make the whole text invalid.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        result = result * 10 + (c.unicode() - u'0');
        // Past the largest capacity the value can only grow: stop before it overflows.
        if (result > SavedBox::maximumCapacity)
            return std::nullopt;
    }
    // Catches zero: "0" or "000" passes the digit loop but lies below the smallest capacity.
    if (result < SavedBox::minimumCapacity)
        return std::nullopt;
    return result;
}

} // namespace SavedBoxCapacityEditor

} // namespace sleevebox
