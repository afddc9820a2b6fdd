/*
 * Turns the answer of a MusicBrainz release search or disc-id lookup into LookupCandidate values.
 * candidates opens the reply through decodeReply and passes the entries of "releases" one by one
 * to candidate, which reads straight from the JSON readers instead of building structs first. The
 * small helpers above it turn artist credits, labels and catalogue numbers into display text. The
 * fallback barcode and the endpoints come from the caller; no state is kept between calls.
 */
#include "core/remote/musicbrainz_search_parser.h"

#include "core/lookup/media_format_detection.h"
#include "core/model/metadata_cleaner.h"
#include "core/remote/remote_decoding.h"
#include "core/values/text.h"

#include <QSet>

namespace sleevebox::MusicBrainzSearchParser {

namespace {

const QString kService = QStringLiteral("MusicBrainz");

struct Credit {
    std::optional<QString> name;
    std::optional<QString> joinphrase;
    std::optional<QString> artistName;
    std::optional<QString> artistSortName;
    bool hasArtist = false;
};

// Compares the exact text, so spellings that differ in letter case both stay; the first of equal
// texts keeps its place.
QStringList uniqued(const QStringList &texts)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &text : texts) {
        if (seen.contains(text))
            continue;
        seen.insert(text);
        result.append(text);
    }
    return result;
}

QList<Credit> readCredits(const JsonObjectReader &release)
{
    QList<Credit> credits;
    const auto list = release.optional<JsonArrayReader>("artist-credit");
    if (!list)
        return credits;
    for (qsizetype i = 0; i < list->size(); ++i) {
        const JsonObjectReader entry = list->get<JsonObjectReader>(i);
        Credit credit;
        // The credited name may differ from the artist's own; creditText prefers it and falls back
        // to the artist's name.
        credit.name = entry.optional<QString>("name");
        credit.joinphrase = entry.optional<QString>("joinphrase");
        if (const auto artist = entry.optional<JsonObjectReader>("artist")) {
            credit.hasArtist = true;
            credit.artistName = artist->required<QString>("name");
            credit.artistSortName = artist->optional<QString>("sort-name");
        }
        credits.append(credit);
    }
    return credits;
}

// A join phrase in the document is used as it is, even when empty. Without one, credits are split
// by a comma, and nothing follows the last.
QString joinOf(const Credit &credit, qsizetype index, qsizetype count)
{
    if (credit.joinphrase)
        return *credit.joinphrase;
    return index < count - 1 ? QStringLiteral(", ") : QString();
}

QString creditText(const QList<Credit> &credits)
{
    QString text;
    for (qsizetype i = 0; i < credits.size(); ++i) {
        const Credit &credit = credits[i];
        // "A" with the join phrase " feat. " followed by "B" gives "A feat. B"; without join
        // phrases the same two give "A, B".
        text += credit.name.value_or(credit.artistName.value_or(QString())) + joinOf(credit, i, credits.size());
    }
    return text;
}

std::optional<QString> sortNameText(const QList<Credit> &credits)
{
    if (credits.isEmpty())
        return std::nullopt;
    QString text;
    for (qsizetype i = 0; i < credits.size(); ++i) {
        const Credit &credit = credits[i];
        // One credit without a usable sort name drops the whole text, since a sort name missing
        // one of the artists would be misleading.
        if (!credit.hasArtist || !credit.artistSortName || Text::isBlank(*credit.artistSortName))
            return std::nullopt;
        text += *credit.artistSortName + joinOf(credit, i, credits.size());
    }
    return text;
}

std::optional<QUrl> validUrl(const QUrl &url)
{
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

LookupCandidate candidate(
    const JsonObjectReader &release, const QString &fallbackBarcode, const RemoteEndpoints &endpoints)
{
    const QString id = release.required<QString>("id");
    const auto score = release.optional<qint64>("score");
    const auto disambiguation = release.optional<QString>("disambiguation");
    const QString title = release.required<QString>("title");
    const auto barcode = release.optional<QString>("barcode");
    const auto date = release.optional<QString>("date");
    const auto country = release.optional<QString>("country");
    const QList<Credit> credits = readCredits(release);

    QStringList labels;
    QStringList catalogNumbers;
    if (const auto labelInfo = release.optional<JsonArrayReader>("label-info")) {
        for (qsizetype i = 0; i < labelInfo->size(); ++i) {
            const JsonObjectReader entry = labelInfo->get<JsonObjectReader>(i);
            // Number and label are read independently, as an entry may hold only one of them. The
            // two joined texts therefore need not match up place by place.
            if (const auto number = entry.optional<QString>("catalog-number"))
                catalogNumbers.append(*number);
            if (const auto label = entry.optional<JsonObjectReader>("label"))
                labels.append(label->required<QString>("name"));
        }
    }
    // Takes the format of each medium that names one, repeats included, so a double CD hands "CD"
    // twice to mediaFormatFrom.
    QStringList formats;
    if (const auto media = release.optional<JsonArrayReader>("media")) {
        for (qsizetype i = 0; i < media->size(); ++i) {
            if (const auto format = media->get<JsonObjectReader>(i).optional<QString>("format"))
                formats.append(*format);
        }
    }

    LookupCandidate result;
    // The prefix keeps ids of different sources apart; the bare id goes into musicBrainzReleaseID.
    result.id = QStringLiteral("musicbrainz:") + id;
    result.source = LookupSource::musicBrainz;
    result.score = score.value_or(0);
    // Only a missing barcode takes the fallback; one that is present but empty stays empty.
    result.barcode = barcode.value_or(fallbackBarcode);
    result.title = MetadataCleaner::title(title);
    result.artist = creditText(credits);
    result.artistSortName = sortNameText(credits);
    result.format = mediaFormatFrom(formats);
    result.label = uniqued(labels).join(QStringLiteral(", "));
    result.catalogNumber = uniqued(catalogNumbers).join(QStringLiteral(", "));
    result.country = country.value_or(QString());
    result.releaseYear = releaseYear(date);
    result.musicBrainzReleaseID = id;
    result.sourceURL = validUrl(RemoteEndpoints::join(endpoints.musicBrainzWebsite, QStringLiteral("release/") + id));
    // Built from the id alone without asking the archive, so there may be no image behind it.
    result.coverArtURL = validUrl(RemoteEndpoints::join(
        endpoints.coverArtArchive, QStringLiteral("release/") + id + QStringLiteral("/front-250")));
    result.value.currency = QStringLiteral("EUR");
    result.editionDescription = disambiguation.value_or(QString());
    return result;
}

} // namespace

std::optional<qint64> releaseYear(const std::optional<QString> &date)
{
    if (!date || date->isEmpty())
        return std::nullopt;
    // "1999-05" gives 1999; no range check follows.
    return Text::parseInt64(date->left(4));
}

RemoteResult<QList<LookupCandidate>> candidates(
    const QByteArray &body, const QString &fallbackBarcode, const RemoteEndpoints &endpoints)
{
    return decodeReply(body, kService, [&](const JsonValueReader &root) {
        const JsonArrayReader releases = root.toObject().array("releases");
        QList<LookupCandidate> result;
        result.reserve(releases.size());
        for (qsizetype i = 0; i < releases.size(); ++i)
            result.append(candidate(releases.get<JsonObjectReader>(i), fallbackBarcode, endpoints));
        return result;
    });
}

} // namespace sleevebox::MusicBrainzSearchParser
