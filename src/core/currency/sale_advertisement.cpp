/*
 * Turns a fixed list of copies, a template and a choice of photos into advertisement text, plain
 * or Markdown. An object comes from make, which ensures at least one copy and distinct ids, and
 * the other methods build on that. Both ways to a finished text, the member render and renderCopy,
 * run validate first and hand back its failure; only then does each copy go to the static render,
 * which checks nothing itself. Text is built as lists of parts joined by blank lines, and user
 * text passes through escape only for Markdown.
 */
#include "core/currency/sale_advertisement.h"

#include "core/currency/currency_format.h"
#include "core/values/currency_codes.h"
#include "core/values/text.h"

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// The locale name sits beside the words so that the price is formatted in the same language as the
// labels around it.
struct Labels {
    QString price, media, sleeve, notGraded, edition, pickup;
    const char *numberLocale;
};

// Both tables are local statics built on first use, so the returned reference stays valid after
// the call.
const Labels &labels(bool danish)
{
    static const Labels english { u"Price"_s, u"Media"_s, u"Sleeve"_s, u"Not graded"_s, u"Edition"_s, u"Pickup"_s,
        "en_GB" };
    static const Labels dansk { u"Pris"_s, u"Medie"_s, u"Cover"_s, u"Ikke vurderet"_s, u"Udgave"_s,
        u"Afhentning"_s, "da_DK" };
    return danish ? dansk : english;
}

QString gradeName(MediaCondition condition, const Labels &words)
{
    return condition == MediaCondition::unknown ? words.notGraded : toString(condition);
}

// A price of zero passes. No listing, no price, a currency outside the common codes, NaN and a
// negative price all fail.
bool hasValidListing(const RecordItem &record)
{
    const std::optional<SaleListing> &listing = record.saleListing();
    if (!listing || !listing->askingPrice || !CurrencyCodes::isCommon(listing->currency))
        return false;
    const Decimal &price = *listing->askingPrice;
    return !price.isNaN() && !price.isNegative();
}

} // namespace

std::optional<SaleAdvertisement> SaleAdvertisement::make(const QList<RecordItem> &records)
{
    if (records.isEmpty())
        return std::nullopt;
    // Fewer distinct ids than records means a repeat: ids A, B, A give a set of 2 against a list
    // of 3.
    QSet<QUuid> ids;
    for (const RecordItem &record : records)
        ids.insert(record.id());
    if (ids.size() != records.size())
        return std::nullopt;
    SaleAdvertisement advertisement;
    advertisement.m_id = QUuid::createUuid();
    advertisement.m_records = records;
    return advertisement;
}

bool SaleAdvertisement::isCurrent(const QList<RecordItem> &current) const
{
    // The map points into m_records, which does not change while this method runs, so no record is
    // copied.
    QHash<QUuid, const RecordItem *> advertised;
    for (const RecordItem &record : m_records)
        advertised.insert(record.id(), &record);
    qsizetype found = 0;
    QSet<QUuid> seen;
    for (const RecordItem &record : current) {
        const auto it = advertised.constFind(record.id());
        if (it == advertised.cend())
            continue;
        ++found;
        seen.insert(record.id());
        if (!(**it == record))
            return false;
    }
    // Both counts are needed. With A and B advertised, a list of A, A gives found 2 but seen 1,
    // and a list of A, A, B gives seen 2 but found 3; both are refused. Other records in the list
    // and its order make no difference.
    return found == m_records.size() && seen.size() == advertised.size();
}

std::optional<SaleAdFailure> SaleAdvertisement::validate(
    const SaleAdTemplate &adTemplate, const SaleAdPhotoChoice &photos) const
{
    if (const auto error = adTemplate.validate())
        return *error;
    QSet<QUuid> advertised;
    for (const RecordItem &record : m_records) {
        if (!hasValidListing(record))
            return SaleAdError::invalidSelection;
        advertised.insert(record.id());
    }
    // A key that is not an advertised copy is refused even when its set of photos is empty.
    for (auto it = photos.cbegin(); it != photos.cend(); ++it) {
        if (!advertised.contains(it.key()))
            return SaleAdError::invalidSelection;
    }
    for (const RecordItem &record : m_records) {
        QSet<QUuid> ids;
        for (const RecordPhoto &photo : record.photos())
            ids.insert(photo.id);
        // Photos are chosen by id, so a repeated id within a copy is refused, even if no photo of
        // that copy was chosen.
        if (ids.size() != record.photos().size())
            return SaleAdError::invalidPhoto;
        const QSet<QUuid> chosen = photos.value(record.id());
        // This is a subset test. A copy without an entry in the choice gets an empty set from
        // value and passes.
        if (!ids.contains(chosen))
            return SaleAdError::invalidPhoto;
        QList<RecordPhoto> selected;
        for (const RecordPhoto &photo : record.photos()) {
            if (chosen.contains(photo.id))
                selected.append(photo);
        }
        // Only the chosen photos are validated, in the record's own order. The thrown error is
        // returned as the failure, so the caller gets the exact cause and no exception.
        try {
            RecordPhoto::validate(selected);
        } catch (const CodingError &error) {
            return error;
        }
    }
    return std::nullopt;
}

// Each part is added only when it has something to show, so the final join leaves no gaps for
// absent ones. Plain text gets no photo links, whatever was chosen.
QString SaleAdvertisement::render(
    const RecordItem &record, const SaleAdTemplate &adTemplate, bool markdown, const QSet<QUuid> &photos, bool nested)
{
    const Labels &words = labels(adTemplate.danish);
    auto text = [markdown](const QString &value) { return markdown ? escape(value) : value; };
    QStringList elements;

    QStringList names;
    const QString artist = ArtistNamePreference::effectiveArtistName(record);
    if (!artist.isEmpty())
        names.append(artist);
    if (!record.title().isEmpty())
        names.append(record.title());
    const QString heading = names.join(u" - "_s);
    elements.append((markdown ? u"## "_s + escape(heading) : heading) + u" ("_s + toString(record.format()) + u')');

    if (!adTemplate.introduction.isEmpty())
        elements.append(text(adTemplate.introduction));

    const std::optional<SaleListing> &listing = record.saleListing();
    // A direct caller may pass a record without a price; it then simply gets no price line.
    if (listing && listing->askingPrice) {
        const Decimal &price = *listing->askingPrice;
        // If fixed yields no text, the decimal's own text is used, so the price is never dropped.
        const QString amount = CurrencyFormat::fixed(price, words.numberLocale, 2).value_or(price.toString());
        elements.append(words.price + u": "_s + amount + u' ' + listing->currency);
    }

    if (adTemplate.includeCondition) {
        elements.append(words.media + u": "_s + gradeName(record.condition(), words) + u'\n' + words.sleeve + u": "_s
            + gradeName(record.sleeveCondition(), words));
    }

    if (adTemplate.includeEdition) {
        QStringList parts;
        // Empty parts are left out before joining, so a label X with only the year 1990 beside it
        // gives "X / 1990".
        for (const QString &part : { record.label(), record.catalogNumber(), record.country() }) {
            if (!part.isEmpty())
                parts.append(part);
        }
        if (record.releaseYear())
            parts.append(QString::number(*record.releaseYear()));
        if (!parts.isEmpty())
            elements.append(words.edition + u": "_s + text(parts.join(u" / "_s)));
    }

    if (adTemplate.includeListingNotes && listing && !listing->notes.isEmpty())
        elements.append(text(listing->notes));
    if (!adTemplate.pickup.isEmpty())
        elements.append(words.pickup + u": "_s + text(adTemplate.pickup));
    if (!adTemplate.closing.isEmpty())
        elements.append(text(adTemplate.closing));

    if (markdown) {
        // A nested link reads "<copy id>/photos/<photo id>.jpg", one for a copy alone
        // "photos/<photo id>.jpg". The loop follows the record's photo order, because the chosen
        // set has none.
        const QString prefix = nested ? Text::uuidString(record.id()) + u'/' : QString();
        for (const RecordPhoto &photo : record.photos()) {
            if (!photos.contains(photo.id))
                continue;
            elements.append(u"!["_s + escape(toString(photo.category)) + u"]("_s + prefix + u"photos/"_s
                + Text::uuidString(photo.id) + u".jpg)"_s);
        }
    }
    return elements.join(u"\n\n"_s);
}

SaleAdvertisement::Rendered SaleAdvertisement::render(
    const SaleAdTemplate &adTemplate, bool markdown, const SaleAdPhotoChoice &photos) const
{
    if (auto failure = validate(adTemplate, photos))
        return *failure;
    const bool several = m_records.size() > 1;
    // With several copies the shared texts are blanked in a working template, so the blocks leave
    // them out and they can be added once below. A single copy keeps them in its own block.
    SaleAdTemplate working = adTemplate;
    if (several) {
        working.introduction.clear();
        working.pickup.clear();
        working.closing.clear();
    }
    QStringList blocks;
    for (const RecordItem &record : m_records)
        blocks.append(render(record, working, markdown, photos.value(record.id()), true));
    // The blank line above the dashes matters in Markdown: directly under a line of text they
    // would turn that line into a heading.
    const QString joined = blocks.join(markdown ? u"\n\n---\n\n"_s : u"\n\n--------------------\n\n"_s);
    if (!several)
        return QString(joined + u'\n');

    auto text = [markdown](const QString &value) { return markdown ? escape(value) : value; };
    QStringList pieces;
    pieces.append(text(adTemplate.introduction));
    pieces.append(joined);
    // Pickup needs its own test because its label would make the piece non-empty. An empty
    // introduction or closing is appended as it is and taken out by removeAll.
    if (!adTemplate.pickup.isEmpty())
        pieces.append(labels(adTemplate.danish).pickup + u": "_s + text(adTemplate.pickup));
    pieces.append(text(adTemplate.closing));
    pieces.removeAll(QString());
    return QString(pieces.join(u"\n\n"_s) + u'\n');
}

SaleAdvertisement::Rendered SaleAdvertisement::renderCopy(
    const RecordItem &record, const SaleAdTemplate &adTemplate, bool markdown, const QSet<QUuid> &photos) const
{
    // The search compares whole records, so a copy edited since the advertisement was made is
    // refused although its id matches.
    if (!m_records.contains(record))
        return SaleAdFailure(SaleAdError::invalidSelection);
    // This checks every advertised copy, so a bad listing on another copy stops this one too.
    if (auto failure = validate(adTemplate, SaleAdPhotoChoice { { record.id(), photos } }))
        return *failure;
    return QString(render(record, adTemplate, markdown, photos, false) + u'\n');
}

QString SaleAdvertisement::escape(const QString &text)
{
    QString result = text;
    // The ampersand must go first; otherwise the one in "&lt;" would be replaced again and give
    // "&amp;lt;". The entities hold none of the special characters, so the later pass leaves them
    // whole.
    result.replace(u'&', u"&amp;"_s);
    result.replace(u'<', u"&lt;"_s);
    result.replace(u'>', u"&gt;"_s);
    // One pass puts a backslash before each of the sixteen characters; the
    // same as replacing them one at a time, backslash first.
    static const QString special = u"\\`*_{}[]()#+-.!|"_s;
    QString escaped;
    escaped.reserve(result.size() + result.size() / 4);
    for (QChar c : std::as_const(result)) {
        if (special.contains(c))
            escaped += u'\\';
        escaped += c;
    }
    // Pairs go before single carriage returns, or each Windows line end would become two line
    // breaks.
    escaped.replace(u"\r\n"_s, u"\n"_s);
    escaped.replace(u'\r', u'\n');
    return escaped;
}

} // namespace sleevebox
