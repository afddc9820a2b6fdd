/*
 * Converts one page of a Discogs collection or wantlist from JSON into import entries. It works in
 * two steps: parse decodes the body through the nested decode functions, then convert checks the
 * pagination and passes each listed item to convertItem, which builds a complete record. The
 * context supplies the account name, folder names and field names that the items refer to by id. A
 * page converts as a whole or not at all, because the first unusable item ends it with a refusal.
 */
#include "core/remote/discogs_import_response.h"

#include "core/base/clock.h"
#include "core/lookup/media_format_detection.h"
#include "core/model/metadata_cleaner.h"
#include "core/remote/remote_decoding.h"
#include "core/values/text.h"
#include "core/values/timestamp.h"

#include <array>
#include <utility>

namespace sleevebox {

const QString ImportResponse::paginationRefusal = QStringLiteral("Invalid Discogs pagination. Nothing was imported.");
// Covers each reason convertItem has for giving nothing, including a collection item without a
// usable instance id.
const QString ImportResponse::itemRefusal = QStringLiteral("A Discogs item has no valid identity or title.");

namespace {

const QString kImportService = QStringLiteral("Discogs");

RemoteServiceError refusal(const QString &sentence)
{
    return RemoteServiceError::invalidResponse(kImportService, sentence);
}

// Keeps a missing key apart from an empty list; the users of the result here then read a missing
// one as empty.
std::optional<QStringList> optionalStrings(const JsonObjectReader &reader, QAnyStringView key)
{
    if (auto list = reader.optional<QList<QString>>(key))
        return QStringList(*list);
    return std::nullopt;
}

QString creditText(const DiscogsArtistCredit &credit)
{
    // A name variation is printed as it stands: its suffix is never stripped.
    const QString variation = Text::trimmed(credit.anv.value_or(QString()));
    return variation.isEmpty() ? DiscogsArtistCredit::withoutNumericSuffix(credit.name) : variation;
}

// Joins the credits in order, taking the separator after each from that credit's own join value.
// The loop stops before the last credit's join, so the text never ends in a separator. No credits
// give an empty text.
QString artistText(const QList<DiscogsArtistCredit> &credits)
{
    QString text;
    for (qsizetype i = 0; i < credits.size(); ++i) {
        text += creditText(credits[i]);
        if (i + 1 == credits.size())
            break;
        text += DiscogsArtistCredit::separator(credits[i].join.value_or(QString()));
    }
    return text;
}

QString joined(const QStringList &parts)
{
    return parts.join(QStringLiteral(", "));
}

struct Grades {
    std::optional<MediaCondition> media;
    std::optional<MediaCondition> sleeve;
};

// Builds the record's notes, one line per fact, starting with the account name, and fills `grades`
// on the way from the condition fields. Notes that are plain text are added unchanged and set no
// grade; only the list form can.
QString noteLines(const ImportResponse::Item &item, const DiscogsImportContext &context, Grades &grades)
{
    QStringList lines { QStringLiteral("Imported from Discogs: ") + context.username };
    // A rating of 4 gives "Discogs rating: 4/5"; a missing one or 0 adds no line.
    if (item.rating && *item.rating >= 1)
        lines.append(QStringLiteral("Discogs rating: ") + QString::number(*item.rating) + QStringLiteral("/5"));
    if (item.notes) {
        if (const auto *text = std::get_if<QString>(&*item.notes)) {
            if (!text->isEmpty())
                lines.append(*text);
        } else {
            for (const ImportResponse::Item::Note &note : std::get<QList<ImportResponse::Item::Note>>(*item.notes)) {
                const QString name = context.fields.contains(note.fieldID)
                    ? context.fields.value(note.fieldID)
                    : QStringLiteral("Discogs field ") + QString::number(note.fieldID);
                if (!note.value.isEmpty())
                    lines.append(name + QStringLiteral(": ") + note.value);
                // The grade is taken in addition to the note line, so the original wording stays
                // in the notes. A value that is no known grade leaves any grade found earlier as
                // it was; a later valid one for the same field replaces it.
                const auto grade = discogsConditionGrade(note.value);
                if (!grade)
                    continue;
                const QString field = Text::lowercased(name);
                if (field == u"media condition")
                    grades.media = grade;
                else if (field == u"sleeve condition")
                    grades.sleeve = grade;
            }
        }
    }
    return lines.join(u'\n');
}

// Builds the record for one item, or gives nothing when its id, title or, for the collection,
// instance id is unusable. Other gaps, such as no year, folder or cover, leave that part at its
// default and the item is still converted.
std::optional<DiscogsImportEntry> convertItem(const ImportResponse::Item &item, const DiscogsImportContext &context,
    DiscogsImportKind kind, const Clock &clock, const RemoteEndpoints &endpoints)
{
    const ImportResponse::Item::Release &release = item.basicInformation;
    if (release.id < 1 || Text::trimmed(release.title).isEmpty())
        return std::nullopt;
    if (kind == DiscogsImportKind::collection && (!item.instanceID || *item.instanceID < 1))
        return std::nullopt;
    // A collection can hold the same release more than once, so its items are told apart by
    // instance: two copies of release 500 with instances 11 and 12 use 11 and 12. Wantlist items
    // use the release id. The dereference relies on the check just above.
    const qint64 itemNumber = kind == DiscogsImportKind::collection ? *item.instanceID : release.id;
    const QUuid identity = discogsImportIdentity(context.username, kind, itemNumber);

    QStringList formatWords;
    for (const auto &format : release.formats)
        formatWords << format.name << format.descriptions;
    QStringList labelNames;
    QStringList catalogNumbers;
    // The two lists can differ in length: label A with number X and label B without one give "A,
    // B" and "X", so positions don't pair up.
    for (const auto &label : release.labels) {
        labelNames.append(label.name);
        if (label.catno)
            catalogNumbers.append(*label.catno);
    }

    // The present time is the fallback when the item has no date or one that can't be read.
    Timestamp createdAt = Timestamp::now(clock);
    const Timestamp updatedAt = Timestamp::now(clock);
    // Years 1 to 9999 only, so the date never makes the library unreadable.
    if (item.dateAdded) {
        if (const auto added = Timestamp::fromInternetDateTime(*item.dateAdded))
            createdAt = *added;
    }

    std::optional<QUrl> cover;
    if (release.coverImage) {
        // Strict parsing makes a malformed link invalid instead of repairing it, and the record
        // then simply has no cover.
        const QUrl link(*release.coverImage, QUrl::StrictMode);
        // Every cover view loads it: only Discogs's own https images.
        if (link.isValid())
            cover = RemoteEndpoints::trustedLink(link, endpoints.discogsWebsite);
    }

    Grades grades;
    RecordItem::Init init;
    init.id = identity;
    init.createdAt = createdAt;
    init.updatedAt = updatedAt;
    init.title = MetadataCleaner::title(release.title);
    init.artist = artistText(release.artists);
    init.format = mediaFormatFrom(formatWords);
    init.label = joined(labelNames);
    init.catalogNumber = joined(catalogNumbers);
    // A year of 0 or below is stored as no year.
    init.releaseYear = release.year && *release.year >= 1 ? release.year : std::nullopt;
    if (item.folderID && context.folders.contains(*item.folderID))
        init.location = context.folders.value(*item.folderID);
    // Has to run before the two conditions are set, because it fills `grades`; a grade it didn't
    // find becomes unknown.
    init.notes = noteLines(item, context, grades);
    init.condition = grades.media.value_or(MediaCondition::unknown);
    init.sleeveCondition = grades.sleeve.value_or(MediaCondition::unknown);
    init.value.currency = QStringLiteral("EUR");
    init.discogsReleaseID = release.id;
    init.sourceURL
        = RemoteEndpoints::join(endpoints.discogsWebsite, QStringLiteral("release/") + QString::number(release.id));
    init.coverArtURL = cover;

    RecordItem record(init);
    record.setDiscogsImportIdentity(identity);
    MusicMetadata music;
    music.setGenres(release.genres.value_or(QStringList()));
    music.setStyles(release.styles.value_or(QStringList()));
    record.setMusic(music);
    return DiscogsImportEntry { record, kind };
}

} // namespace

// Compares the whole text, first with Discogs's own wording in exact case, then with the names of
// the app's conditions in any case. Since no partial match counts, "Very Good (VG)" can't be taken
// for "Very Good Plus (VG+)". Surrounding spaces aren't trimmed and prevent a match.
std::optional<MediaCondition> discogsConditionGrade(const QString &value)
{
    static const std::array<std::pair<QStringView, MediaCondition>, 8> table = { {
        { u"Mint (M)", MediaCondition::mint },
        { u"Near Mint (NM or M-)", MediaCondition::nearMint },
        { u"Very Good Plus (VG+)", MediaCondition::veryGoodPlus },
        { u"Very Good (VG)", MediaCondition::veryGood },
        { u"Good Plus (G+)", MediaCondition::goodPlus },
        { u"Good (G)", MediaCondition::good },
        { u"Fair (F)", MediaCondition::fair },
        { u"Poor (P)", MediaCondition::poor },
    } };
    for (const auto &[text, grade] : table) {
        if (value == text)
            return grade;
    }
    for (const MediaCondition grade : allMediaConditions) {
        if (value.compare(toString(grade), Qt::CaseInsensitive) == 0)
            return grade;
    }
    return std::nullopt;
}

ImportResponse::Pagination ImportResponse::Pagination::decode(const JsonObjectReader &reader)
{
    // The values fill the struct by position and share one type, so a swapped pair would still
    // compile and mix up page, pages and items.
    return { reader.required<qint64>("page"), reader.required<qint64>("pages"), reader.required<qint64>("items") };
}

ImportResponse::Item::Release::Format ImportResponse::Item::Release::Format::decode(const JsonObjectReader &reader)
{
    return { reader.required<QString>("name"), optionalStrings(reader, "descriptions").value_or(QStringList()) };
}

ImportResponse::Item::Release::Label ImportResponse::Item::Release::Label::decode(const JsonObjectReader &reader)
{
    return { reader.required<QString>("name"), reader.optional<QString>("catno") };
}

ImportResponse::Item::Release ImportResponse::Item::Release::decode(const JsonObjectReader &reader)
{
    Release release;
    release.id = reader.required<qint64>("id");
    release.title = reader.required<QString>("title");
    release.year = reader.optional<qint64>("year");
    // Artists, formats and labels must be present but may be empty lists, which lead to empty
    // texts in the record.
    release.artists = reader.required<QList<DiscogsArtistCredit>>("artists");
    release.formats = reader.required<QList<Format>>("formats");
    release.labels = reader.required<QList<Label>>("labels");
    release.coverImage = reader.optional<QString>("cover_image");
    release.genres = optionalStrings(reader, "genres");
    release.styles = optionalStrings(reader, "styles");
    return release;
}

ImportResponse::Item::Note ImportResponse::Item::Note::decode(const JsonObjectReader &reader)
{
    return { reader.required<qint64>("field_id"), reader.required<QString>("value") };
}

ImportResponse::Item ImportResponse::Item::decode(const JsonObjectReader &reader)
{
    Item item;
    item.instanceID = reader.optional<qint64>("instance_id");
    item.folderID = reader.optional<qint64>("folder_id");
    item.dateAdded = reader.optional<QString>("date_added");
    item.rating = reader.optional<qint64>("rating");
    item.basicInformation = reader.required<Release>("basic_information");
    // Notes come in two shapes, a plain string or a list of field values. The alternative stored
    // here decides which branch noteLines takes.
    if (const auto notes = reader.find("notes")) {
        if (notes->type() == JsonTree::Type::string)
            item.notes = Notes(notes->toString());
        else
            item.notes = Notes(notes->as<QList<Note>>());
    }
    return item;
}

ImportResponse ImportResponse::decode(const JsonObjectReader &reader)
{
    ImportResponse response;
    response.pagination = reader.required<Pagination>("pagination");
    // Both lists are optional because a reply carries the one for its kind; convert insists on the
    // list it was asked for.
    response.releases = reader.optional<QList<Item>>("releases");
    response.wants = reader.optional<QList<Item>>("wants");
    return response;
}

RemoteResult<ImportResponse> ImportResponse::parse(const QByteArray &body)
{
    return decodeReply(body, kImportService, [](const JsonValueReader &root) { return root.as<ImportResponse>(); });
}

RemoteResult<DiscogsImportPage> ImportResponse::convert(const DiscogsImportContext &context, DiscogsImportKind kind,
    qint64 requestedPage, const Clock &clock, const RemoteEndpoints &endpoints) const
{
    const std::optional<QList<Item>> &list = kind == DiscogsImportKind::collection ? releases : wants;
    // The reply must echo the requested page, so an answer for page 2 to a request for page 3 is
    // refused. Zero items and zero pages pass, which lets an empty list import as an empty page,
    // but a missing list doesn't.
    if (pagination.page != requestedPage || pagination.items < 0 || pagination.items > maximumItems
        || pagination.pages < 0 || pagination.pages > maximumPages || !list)
        return refusal(paginationRefusal);
    DiscogsImportPage page;
    page.page = requestedPage;
    page.pages = pagination.pages;
    page.total = pagination.items;
    page.entries.reserve(list->size());
    for (const Item &item : *list) {
        auto entry = convertItem(item, context, kind, clock, endpoints);
        // Returning here drops the entries already converted, so a caller never receives part of a
        // page.
        if (!entry)
            return refusal(itemRefusal);
        page.entries.append(std::move(*entry));
    }
    return page;
}

} // namespace sleevebox
