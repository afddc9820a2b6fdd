/*
 * Divides a collection into numbered boxes and prints the result as a Markdown packing list.
 * BoxPlan::make() checks the options, leaves out digital records, sorts the rest, groups them by
 * format if asked and cuts each group into boxes. The other BoxPlan methods derive their results
 * from the boxes stored then, and PackingBox supplies the per-box headings and summaries that
 * markdown() puts together.
 */
#include "core/library/box_plan.h"

#include "core/library/storage_text.h"
#include "core/model/media_format.h"
#include "core/query/artist_alphabet.h"
#include "core/query/collection_query.h"
#include "core/values/text.h"

#include <QStringList>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace sleevebox {

// The limits are written out in this text, so it has to be changed by hand when those in
// BoxPlanOptions change.
QString errorMessage(BoxPlanError error)
{
    switch (error) {
    case BoxPlanError::invalidOptions:
        break;
    }
    return u"Use 1-500 copies per box, a name of 1-60 characters and box numbers from 1 to 99999."_s;
}

namespace {

// `prefix` is the trimmed prefix, which is the one that ends up in the box names; the untrimmed
// one in `options` is not looked at.
bool boxPlanOptionsInRange(const BoxPlanOptions &options, const QString &prefix)
{
    // make() advances by the capacity, so a capacity of zero would keep its loop from ending.
    if (options.capacity < BoxPlanOptions::minimumCapacity || options.capacity > BoxPlanOptions::maximumCapacity)
        return false;
    if (options.firstNumber < BoxPlanOptions::minimumBoxNumber
        || options.firstNumber > BoxPlanOptions::maximumBoxNumber)
        return false;
    return !prefix.isEmpty() && Text::characterCount(prefix) <= BoxPlanOptions::maximumPrefixLength
        && !StorageText::containsControlCharacter(prefix);
}

bool boxPlanIDsDistinct(const QList<RecordItem> &records)
{
    QSet<QUuid> seen;
    seen.reserve(records.size());
    for (const RecordItem &record : records) {
        if (seen.contains(record.id()))
            return false;
        seen.insert(record.id());
    }
    return true;
}

// The title initial: titles are not folded, unlike artist initials.
QString boxPlanTitleLetter(const QString &title)
{
    // Trimming comes first so that a leading space does not count as the initial.
    const QString first = Text::firstCharacters(Text::trimmed(title), 1);
    // The test takes a full code point, so a letter stored as a surrogate pair is recognized. An
    // empty title or one like "1999" goes under the catch-all heading.
    if (first.isEmpty() || !Text::isUnicodeLetter(QStringView(first).toUcs4().value(0)))
        return ArtistAlphabet::catchAll();
    return Text::uppercased(first);
}

} // namespace

Result<BoxPlan, BoxPlanError> BoxPlan::make(
    const QList<RecordItem> &records, const BoxPlanOptions &options, CollectionSortCache *sortCache)
{
    BoxPlan plan;
    plan.m_options = options;
    plan.m_options.prefix = Text::trimmed(options.prefix);
    if (!boxPlanOptionsInRange(options, plan.m_options.prefix) || !boxPlanIDsDistinct(records))
        return BoxPlanError::invalidOptions;

    QList<RecordItem> packable;
    packable.reserve(records.size());
    for (const RecordItem &record : records) {
        if (record.format() != MediaFormat::digital)
            packable.append(record);
    }
    // Sorting comes before grouping, so each format group keeps the chosen order without being
    // sorted again.
    const QList<RecordItem> sorted = CollectionQuery::sorted(packable, options.sort, options.ascending, sortCache);

    QList<QList<RecordItem>> groups;
    if (options.separateFormats) {
        // Groups follow the order of allMediaFormats, and formats without records give no group.
        // Since boxes are cut per group, two formats never share a box here.
        for (const MediaFormat format : allMediaFormats) {
            QList<RecordItem> group;
            for (const RecordItem &record : sorted) {
                if (record.format() == format)
                    group.append(record);
            }
            if (!group.isEmpty())
                groups.append(group);
        }
    } else if (!sorted.isEmpty()) {
        groups.append(sorted);
    }

    // Positions start at 1 and run on across boxes and groups. 120 records in one group with
    // capacity 50 and first number 1 give boxes 1, 2 and 3 holding 50, 50 and 20, with first
    // positions 1, 51 and 101.
    qint64 position = 1;
    for (const QList<RecordItem> &group : groups) {
        for (qsizetype start = 0; start < group.size(); start += options.capacity) {
            PackingBox box;
            box.id = options.firstNumber + plan.m_boxes.size();
            // The first number can be in range while a later one is not. The whole plan is then
            // refused, not cut short.
            if (box.id > BoxPlanOptions::maximumBoxNumber)
                return BoxPlanError::invalidOptions;
            box.name = plan.m_options.prefix + u' ' + QString::number(box.id);
            // mid() stops at the end of the group, so the last box may be partly filled.
            box.records = group.mid(start, options.capacity);
            box.firstPosition = position;
            position += box.records.size();
            plan.m_boxes.append(box);
        }
    }
    return plan;
}

// Gives the records in packing order, box after box, without the digital ones that make() left
// out.
QList<RecordItem> BoxPlan::records() const
{
    QList<RecordItem> all;
    all.reserve(count());
    for (const PackingBox &box : m_boxes)
        all.append(box.records);
    return all;
}

qint64 BoxPlan::count() const
{
    qint64 total = 0;
    for (const PackingBox &box : m_boxes)
        total += box.records.size();
    return total;
}

// Counts the gaps in every box, not just the last, since each format group can end in a partly
// filled one. Three boxes of 50 with 120 copies leave 30.
qint64 BoxPlan::freeSlots() const
{
    return m_boxes.size() * m_options.capacity - count();
}

QString BoxPlan::escape(const QString &text)
{
    static constexpr std::array<char16_t, 12> special
        = { u'\\', u'`', u'*', u'_', u'{', u'}', u'[', u']', u'<', u'>', u'#', u'|' };
    QString result;
    result.reserve(text.size() + 8);
    for (const QChar c : text) {
        // A line break inside a name would end its heading or list item, so it becomes a space. A
        // carriage return followed by a line feed gives two spaces.
        if (c == u'\r' || c == u'\n') {
            result.append(u' ');
            continue;
        }
        // The backslash goes in front of the character, so "A_B" is written as "A\_B".
        if (std::find(special.cbegin(), special.cend(), c.unicode()) != special.cend())
            result.append(u'\\');
        result.append(c);
    }
    return result;
}

// `packed` only decides which entries are ticked; ids that are not in the plan have no effect.
QString BoxPlan::markdown(const QSet<QUuid> &packed) const
{
    QStringList lines;
    lines << u"# Packing List"_s << QString();
    lines << QString::number(count()) + u" copies in "_s + QString::number(m_boxes.size()) + u" boxes. Capacity: "_s
            + QString::number(m_options.capacity) + u" album copies per box."_s;
    lines << QString();
    lines << u"Order: "_s + toString(m_options.sort) + u", "_s
            + (m_options.ascending ? u"ascending"_s : u"descending"_s) + u'.';
    lines << QString();

    for (const PackingBox &box : m_boxes) {
        lines << u"## "_s + escape(box.name) << QString();
        lines << QString::number(box.records.size()) + u" / "_s + QString::number(m_options.capacity) + u" copies | "_s
                + box.formats();
        lines << QString();
        // The map is keyed by index within the box and is empty for sorts other than artist and
        // title, so those lists get no letter headings.
        const QMap<qsizetype, QString> letters = box.sectionLetters(m_options.sort);
        for (qsizetype i = 0; i < box.records.size(); ++i) {
            const RecordItem &record = box.records.at(i);
            if (const auto letter = letters.constFind(i); letter != letters.cend())
                lines << u"### "_s + escape(*letter) << QString();
            // Numbering starts again at 1 in each box, unlike firstPosition, which runs through
            // the whole plan.
            QString line = u"- ["_s + (packed.contains(record.id()) ? u'x' : u' ') + u"] "_s + QString::number(i + 1)
                + u". "_s + escape(record.artist()) + u" - "_s + escape(record.title());
            if (!record.barcodeNormalized().isEmpty())
                line += u" | "_s + escape(record.barcodeNormalized());
            line += u" | Copy "_s + Text::uuidString(record.id());
            lines << line;
        }
        lines << QString();
    }
    // The last element is an empty line, so the text ends with a line feed.
    return lines.join(u'\n');
}

QString PackingBox::artistRange() const
{
    if (records.isEmpty())
        return QString();
    auto name = [](const RecordItem &record) {
        const QString sortName = record.effectiveArtistSortName();
        return Text::isBlank(sortName) ? u"Unknown artist"_s : sortName;
    };
    // Relies on the records being in plan order: the range is just the first and last names, not
    // the smallest and largest. If both are the same, the name appears once.
    const QString first = name(records.constFirst());
    const QString last = name(records.constLast());
    return first == last ? first : first + u" - "_s + last;
}

QString PackingBox::formats() const
{
    // Marking formats by their enum value lists each one once, in the order of allMediaFormats and
    // not of the records. Every enum value must stay below the size of that array.
    std::array<bool, allMediaFormats.size()> present {};
    for (const RecordItem &record : records)
        present[std::size_t(record.format())] = true;
    QStringList names;
    for (const MediaFormat format : allMediaFormats) {
        if (present[std::size_t(format)])
            names.append(toString(format));
    }
    return names.join(u", "_s);
}

QMap<qsizetype, QString> PackingBox::sectionLetters(CollectionSort sort) const
{
    QMap<qsizetype, QString> result;
    if (sort != CollectionSort::artist && sort != CollectionSort::title)
        return result;
    QString previous;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const RecordItem &record = records.at(i);
        const QString letter = sort == CollectionSort::artist ? ArtistAlphabet::letter(record.effectiveArtistSortName())
                                                              : boxPlanTitleLetter(record.title());
        // A heading is set where the letter changes: A, A, B gives entries at 0 and 2. The test
        // for i == 0 ensures that the first record gets one even if its letter is empty like the
        // initial `previous`.
        if (i == 0 || letter != previous)
            result.insert(i, letter);
        previous = letter;
    }
    return result;
}

} // namespace sleevebox
