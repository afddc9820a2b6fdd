/*
 * Turns copies into Markdown, either the chosen fields as a table or list, or a titled document
 * with counts and a 34-column table. text() gives the raw value of a field, and the callers escape
 * it for the place it lands in. The document exists in two forms, UTF-16 and UTF-8, which both
 * take their cells from rowCells(), so a column is changed once for both. Heads are made by the
 * caller's thread and lines in blocks on the pool. In the document each table line follows a line
 * break, so the head ends without one and the tail adds the last.
 */
#include "core/exports/markdown_exporter.h"

#include "core/exports/copy_export_text.h"
#include "core/judgement/edition_source_links.h"
#include "core/judgement/pressing_judgement.h"
#include "core/library/markdown_table.h"
#include "core/library/sold_record.h"
#include "core/model/record_item.h"
#include "core/query/collection_summary.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox::MarkdownExporter {

namespace {

// Without an amount the currency is dropped too, so a cell never shows a currency alone.
QString amountText(const std::optional<Decimal> &amount, const QString &currency)
{
    return amount ? amount->toString() + u' ' + currency : QString();
}

QString optionalNumber(std::optional<qint64> number)
{
    return number ? QString::number(*number) : QString();
}

QString backslashed(const QString &text, QStringView characters)
{
    // Text that needs no escape is returned as it is, which spares building a new string for it.
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return characters.contains(c); }))
        return text;
    QString result;
    result.reserve(text.size() + 8);
    // One pass over the original text, so a backslash added here is never escaped again: "a_b*"
    // with the characters "_*" becomes "a\_b\*".
    for (QChar c : text) {
        if (characters.contains(c))
            result += u'\\';
        result += c;
    }
    return result;
}

// Escaped, and safe at the start of a list line (no heading, item or rule).
QString headText(const RecordItem &record, MarkdownField field, const QList<MarkdownField> &fields,
    const QHash<QUuid, SoldRecord> &sales)
{
    // A field not chosen looks the same to listLine() as one without a value: both are left out of
    // the head.
    if (!fields.contains(field))
        return QString();
    // The two character sets do not overlap and the second holds no backslash, so the second pass
    // leaves the first one's escapes whole: "#1 [x]" becomes "\#1 \[x\]".
    return backslashed(escaped(text(record, field, sales)), u"#+-.");
}

// One list item. Artist "A", title "B" and format "LP" give "- **A** - B (LP)", and other chosen
// fields follow on a second line. Any of the three may be missing; with the format alone the head
// is "(LP)".
QString listLine(const RecordItem &record, const QList<MarkdownField> &fields, const QHash<QUuid, SoldRecord> &sales)
{
    const QString artist = headText(record, MarkdownField::artist, fields, sales);
    const QString title = headText(record, MarkdownField::title, fields, sales);
    const QString media = headText(record, MarkdownField::media, fields, sales);
    QStringList headParts;
    if (!artist.isEmpty())
        headParts.append(u"**"_s + artist + u"**"_s);
    if (!title.isEmpty())
        headParts.append(title);
    QString head = headParts.join(u" - "_s);
    if (!media.isEmpty())
        head += (head.isEmpty() ? u"("_s : u" ("_s) + media + u')';

    QStringList details;
    // Fields in defaultMarkdownFields() are skipped here, so one added to that set also needs a
    // place in the head or lists will not show it. The other fields keep their label even when the
    // value is empty.
    for (MarkdownField field : fields) {
        if (!defaultMarkdownFields().contains(field))
            details.append(u"**"_s + toString(field) + u":** "_s + escaped(text(record, field, sales)));
    }
    // With no head the details take its place right after the bullet, so the item does not start
    // with an empty line.
    if (head.isEmpty())
        return u"- "_s + details.join(u"; "_s);
    QString line = u"- "_s + head;
    // Two blanks before the line feed make a hard line break in Markdown, and the two after it
    // indent the details so they stay inside the list item.
    if (!details.isEmpty())
        line += u"  \n  "_s + details.join(u"; "_s);
    return line;
}

// Percent-encodes what would end the link, open markup or break the table.
QString linkTarget(const QUrl &url)
{
    // An address that safeHTTPS() turns down gives an empty target, which linkTo() passes on as no
    // link at all.
    const std::optional<QUrl> safe = EditionSourceLinks::safeHTTPS(url);
    if (!safe)
        return QString();
    // The percent sign itself is not replaced, so neither the encoding done by QUrl nor that of an
    // earlier step is encoded twice: "a_(b)" ends as "a_%28b%29".
    QString target = safe->toString(QUrl::FullyEncoded);
    target.replace(u' ', u"%20"_s);
    target.replace(u'(', u"%28"_s);
    target.replace(u')', u"%29"_s);
    target.replace(u'<', u"%3C"_s);
    target.replace(u'>', u"%3E"_s);
    target.replace(u'|', u"%7C"_s);
    target.replace(u'\\', u"%5C"_s);
    return target;
}

// The text goes in unescaped, so callers must pass fixed words and not stored text. The empty
// result for an empty target lets sourceLink() go on to its next choice.
QString linkTo(const QString &text, const QString &target)
{
    if (target.isEmpty())
        return QString();
    return u'[' + text + u"]("_s + target + u')';
}

QString link(const QString &text, const QUrl &url)
{
    return linkTo(text, linkTarget(url));
}

// The site is always the same, so only the id's digits differ between
// copies: no address is parsed per copy.
QString discogsTarget(qint64 releaseID)
{
    // Takes the finished target for id 0 and cuts off that last digit, which leaves everything
    // before the id. This holds only while discogsReleasePage() puts the id at the very end. The
    // static is set up once, even when several pool threads arrive together.
    static const QString prefix = linkTarget(CopyExportText::discogsReleasePage(0)).chopped(1);
    return prefix + QString::number(releaseID);
}

// The header line and its separator line.
QString headerLines(const QStringList &titles)
{
    // One "---" for each title, as a Markdown table needs as many separator cells as header cells.
    // No line break follows the second line; exportFields() adds one, while tableLines() starts
    // each row with its own.
    const QStringList separator(titles.size(), u"---"_s);
    return MarkdownTable::line(titles) + u'\n' + MarkdownTable::line(separator);
}

// The titles match the cells of rowCells() by position only, so both lists must change together.
const QStringList &documentHeader()
{
    static const QStringList titles = {
        u"Artist"_s,
        u"Artist Sort Name"_s,
        u"Title"_s,
        u"Format"_s,
        u"Year"_s,
        u"Label"_s,
        u"Catalog No."_s,
        u"Barcode"_s,
        u"Condition"_s,
        u"Sleeve"_s,
        u"Location"_s,
        u"Tags"_s,
        u"Paid"_s,
        u"Value"_s,
        u"Value checked"_s,
        u"Value status"_s,
        u"Source"_s,
        u"Notes"_s,
        u"Matrix / Runout"_s,
        u"Edition Notes"_s,
        u"Vinyl Color"_s,
        u"Record Count"_s,
        u"Original Year"_s,
        u"Genres"_s,
        u"Styles"_s,
        u"Vinyl Size"_s,
        u"Vinyl Speed"_s,
        u"Tracks"_s,
        u"Credits"_s,
        u"Logged Plays"_s,
        u"Pressing Status"_s,
        u"Observed Runouts"_s,
        u"Physical Comparison"_s,
        u"Storage Status"_s,
    };
    return titles;
}

} // namespace

QHash<QUuid, SoldRecord> salesByID(const QList<SoldRecord> &sales)
{
    QHash<QUuid, SoldRecord> result;
    for (const SoldRecord &sale : sales) {
        // QHash::insert() would replace an earlier entry, so the test is what keeps the first sale
        // when a copy id occurs twice.
        if (!result.contains(sale.record.id()))
            result.insert(sale.record.id(), sale);
    }
    return result;
}

// The one place that maps a field to a copy's value, used by both CSV exports and by the Markdown
// table, list and document. The result is raw, so each caller must escape it for its own format.
// Only the sale price reads `salesByID`; callers that never ask for it pass an empty map.
QString text(const RecordItem &record, MarkdownField field, const QHash<QUuid, SoldRecord> &salesByID)
{
    switch (field) {
    case MarkdownField::artist:
        return ArtistNamePreference::effectiveArtistName(record);
    case MarkdownField::title:
        return record.title();
    case MarkdownField::media:
        return toString(record.format());
    case MarkdownField::artistSortName:
        return record.effectiveArtistSortName();
    case MarkdownField::year:
        return optionalNumber(record.releaseYear());
    case MarkdownField::country:
        return record.country();
    case MarkdownField::label:
        return record.label();
    case MarkdownField::catalogNumber:
        return record.catalogNumber();
    case MarkdownField::barcode:
        return record.barcodeNormalized();
    case MarkdownField::condition:
        return toString(record.condition());
    case MarkdownField::sleeve:
        return toString(record.sleeveCondition());
    case MarkdownField::location:
        return record.location();
    case MarkdownField::tags:
        return record.tags().join(u", "_s);
    case MarkdownField::paid:
        return amountText(record.purchasePrice(), record.effectivePurchaseCurrency());
    case MarkdownField::value:
        return amountText(record.value().bestValue(), record.value().currency);
    case MarkdownField::notes:
        return record.notes();
    // A copy that is not listed for sale has no listing to read, so this is tested before the
    // price and currency are taken from it.
    case MarkdownField::askingPrice:
        if (!record.saleListing())
            return QString();
        return amountText(record.saleListing()->askingPrice, record.saleListing()->currency);
    case MarkdownField::salePrice: {
        const auto sale = salesByID.constFind(record.id());
        // A copy without a sale gives an empty text. The iterator must not be read before it is
        // compared with the end.
        return sale == salesByID.cend() ? QString() : amountText(sale->price, sale->currency);
    }
    }
    return QString();
}

QString escaped(const QString &text)
{
    // The table-cell escape runs first, so it never sees the backslashes added for Markdown.
    return backslashed(MarkdownTable::escapeCell(text), u"`*_[]");
}

// Both layouts go through `eachLine`, which ends every copy's line with a line feed; they differ
// only in the line function and the head. Without copies a table still has its two header lines,
// while a list is empty.
QString exportFields(const QList<RecordItem> &records, const MarkdownFields &fields, MarkdownLayout layout,
    const QList<SoldRecord> &sales)
{
    const QList<MarkdownField> columns = inDeclarationOrder(fields);
    if (columns.isEmpty())
        return QString();
    const QHash<QUuid, SoldRecord> sold = salesByID(sales);
    // The line function is called from several pool threads at once, so it may only read what it
    // captures. Its references stay valid because inBlocks() returns only with the finished text.
    const auto eachLine = [&](const std::function<QString(const RecordItem &)> &line, const QString &head) {
        return CopyExportText::inBlocks(
            records.size(),
            [&](qsizetype begin, qsizetype end) {
                QString text;
                for (qsizetype i = begin; i < end; ++i)
                    text += line(records[i]) + u'\n';
                return text;
            },
            head);
    };
    if (layout == MarkdownLayout::list)
        return eachLine([&](const RecordItem &record) { return listLine(record, columns, sold); }, QString());
    QStringList titles;
    for (MarkdownField field : columns)
        titles.append(toString(field));
    return eachLine(
        [&](const RecordItem &record) {
            QStringList cells;
            for (MarkdownField field : columns)
                cells.append(escaped(text(record, field, sold)));
            return MarkdownTable::line(cells);
        },
        headerLines(titles) + u'\n');
}

// The first source that yields a link wins. A value from Discogs comes first so that its credit is
// shown even if the copy has a source address of its own; then come that address, the Discogs
// release and the MusicBrainz release.
QString sourceLink(const RecordItem &record)
{
    const std::optional<qint64> discogs = record.discogsReleaseID();
    if (record.value().source == LookupSource::discogs && discogs)
        return linkTo(u"Data provided by Discogs"_s, discogsTarget(*discogs));
    // A source that is no web address counts as none.
    if (const std::optional<QUrl> url = record.sourceURL()) {
        if (QString source = link(u"Open source"_s, *url); !source.isEmpty())
            return source;
    }
    if (discogs)
        return linkTo(u"Discogs"_s, discogsTarget(*discogs));
    // This id is text and not a number, so its page goes through linkTarget() for each copy,
    // unlike the Discogs one.
    if (record.musicBrainzReleaseID())
        return link(u"MusicBrainz"_s, CopyExportText::musicBrainzReleasePage(*record.musicBrainzReleaseID()));
    return QString();
}

QString heading(const QString &title)
{
    QString oneLine = title;
    // Every newline character of Unicode, CR LF counting as one.
    oneLine.replace(u"\r\n"_s, u" "_s);
    // Runs after the pair was replaced: done first, it would turn "A\r\nB" into "A", two blanks
    // and "B".
    for (QChar c :
        { QChar(u'\n'), QChar(u'\r'), QChar(u'\v'), QChar(u'\f'), QChar(0x85), QChar(0x2028), QChar(0x2029) })
        oneLine.replace(c, u' ');
    // The backslash is in the set as well, so one typed in the title shows as itself and cannot
    // cancel an escape that follows it.
    return backslashed(oneLine, u"\\`*_{}[]<>()!#&");
}

namespace {

// The cells of a copy's row, handed to `cells` one by one: escaped(text),
// plain(text), or escapedParts(write) for a cell written in parts.
template <class Cells> void rowCells(const RecordItem &record, Timestamp now, Cells &cells)
{
    // Each call on `cells` below makes exactly one cell, in the order of documentHeader(); an
    // empty value must still make its cell or the later ones slide one column to the left.
    const auto field = [&](MarkdownField field) { cells.escaped(text(record, field, {})); };
    // Hands over the entries and the ", " between them one at a time, so the UTF-8 form needs no
    // joined string. Without entries the cell is empty.
    const auto joined = [&](const QStringList &texts) {
        cells.escapedParts([&](const auto &part) {
            for (qsizetype i = 0; i < texts.size(); ++i) {
                if (i > 0)
                    part(u", ");
                part(texts[i]);
            }
        });
    };
    const auto optional = [&](auto value, auto textOf) { cells.plain(value ? textOf(*value) : QString()); };
    const MusicMetadata &music = record.music();
    const PriceRange &value = record.value();
    field(MarkdownField::artist);
    field(MarkdownField::artistSortName);
    field(MarkdownField::title);
    field(MarkdownField::media);
    cells.plain(text(record, MarkdownField::year, {}));
    field(MarkdownField::label);
    field(MarkdownField::catalogNumber);
    field(MarkdownField::barcode);
    field(MarkdownField::condition);
    field(MarkdownField::sleeve);
    field(MarkdownField::location);
    joined(record.tags());
    cells.escaped(amountText(record.purchasePrice(), record.effectivePurchaseCurrency()));
    cells.escaped(amountText(value.bestValue(), value.currency));
    optional(value.checkedAt, [](Timestamp at) { return at.toIso8601(); });
    cells.plain(CopyExportText::valueStatus(record, now));
    // Already finished Markdown, with any pipe in its target percent-encoded, so it goes in
    // without a further escape.
    cells.plain(sourceLink(record));
    field(MarkdownField::notes);
    cells.escaped(record.matrixRunout());
    cells.escaped(record.editionNotes());
    cells.escaped(record.vinylColor());
    cells.plain(optionalNumber(record.recordCount()));
    cells.plain(optionalNumber(music.originalYear()));
    joined(music.genres());
    joined(music.styles());
    optional(music.vinylSize(), [](auto size) { return toString(size); });
    optional(music.vinylSpeed(), [](auto speed) { return toString(speed); });
    // The pieces reach the cell's escape as they come, so the line feeds between tracks pass
    // through it too and do not go raw into the table row.
    cells.escapedParts([&](const auto &part) { CopyExportText::trackText(record, part); });
    cells.escapedParts([&](const auto &part) { CopyExportText::creditText(record, part); });
    cells.plain(QString::number(record.listeningLog().size()));
    cells.escaped(toString(PressingJudgement::status(record.pressing(), record)));
    cells.escaped(PressingJudgement::summary(record.pressing()));
    cells.escaped(record.pressing().notes());
    cells.escaped(toString(record.storageStatus()));
}

// The cells as texts, each escaped one as escapeCell() makes it.
class TextCells {
public:
    void escaped(const QString &text) { m_cells.append(MarkdownTable::escapeCell(text)); }
    void plain(const QString &text) { m_cells.append(text); }
    // Gathers the pieces before escaping, whereas Utf8Cells escapes each piece on its own. The two
    // documents agree only as long as the escape of a character does not depend on the piece next
    // to it.
    template <class Write> void escapedParts(const Write &write)
    {
        QString whole;
        write([&whole](QStringView part) { whole += part; });
        escaped(whole);
    }
    // Moves the cells out, so it is called once, after the last cell.
    QStringList take() { return std::move(m_cells); }

private:
    QStringList m_cells;
};

// The cells written straight into a block's UTF-8 lines.
class Utf8Cells {
public:
    // Keeps a reference and owns nothing: the lines must outlive this object, and the caller ends
    // each row.
    explicit Utf8Cells(MarkdownTable::Utf8Lines &lines)
        : m_lines(lines)
    {
    }
    void escaped(QStringView text)
    {
        m_lines.cell();
        m_lines.escaped(text);
    }
    void plain(QStringView text)
    {
        m_lines.cell();
        m_lines.plain(text);
    }
    template <class Write> void escapedParts(const Write &write)
    {
        // Opens the cell once before the first piece, so all pieces land in the same cell, and one
        // with no pieces still exists.
        m_lines.cell();
        write([this](QStringView part) { m_lines.escaped(part); });
    }

private:
    MarkdownTable::Utf8Lines &m_lines;
};

} // namespace

QStringList row(const RecordItem &record, Timestamp now)
{
    TextCells cells;
    rowCells(record, now, cells);
    return cells.take();
}

namespace {

// The title, the counts and the table's header.
QString documentHead(const QList<RecordItem> &records, const QString &title)
{
    // Counts all copies before any block starts, since the numbers stand above the table.
    const CollectionSummary summary(records, QString());
    QString document = u"# "_s + heading(title) + u"\n\n- **Records:** "_s + QString::number(summary.itemCount)
        + u"\n- **Vinyl:** "_s + QString::number(summary.vinylCount) + u"\n- **CD:** "_s
        + QString::number(summary.cdCount) + u"\n- **Cassette:** "_s + QString::number(summary.cassetteCount)
        + u"\n\n"_s;
    document += headerLines(documentHeader());
    return document;
}

// The table lines of the copies from `begin` to `end`, each after a line break.
QString tableLines(const QList<RecordItem> &records, qsizetype begin, qsizetype end, Timestamp now)
{
    QString lines;
    for (qsizetype i = begin; i < end; ++i) {
        const QStringList cells = row(records[i], now);
        if (i == begin) {
            // Room for the block judged by its first line, so it is not
            // copied as it grows; room never written costs nothing.
            qsizetype first = 8;
            for (const QString &cell : cells)
                first += cell.size() + 3;
            // Counts UTF-16 units and doubles them for longer rows. If the first row's 34 cells
            // hold 600 in all, `first` is 8 + 600 + 34 * 3 = 710, and a block of 100 copies
            // reserves 710 * 100 * 2 = 142000.
            lines.reserve(first * (end - begin) * 2);
        }
        lines += u'\n';
        MarkdownTable::appendLine(lines, cells);
    }
    return lines;
}

// The same lines written straight in UTF-8, with no text made for a cell.
QByteArray tableLinesUtf8(const QList<RecordItem> &records, qsizetype begin, qsizetype end, Timestamp now)
{
    // A row takes about a kilobyte; the room grows if that is too little.
    MarkdownTable::Utf8Lines lines((end - begin) * 1024);
    // One object serves the whole block, as it holds nothing but the reference to `lines`.
    Utf8Cells cells(lines);
    for (qsizetype i = begin; i < end; ++i) {
        rowCells(records[i], now, cells);
        // rowCells() only adds cells, so without this the next copy would go on in the same row.
        lines.endLine();
    }
    return lines.take();
}

} // namespace

QString exportDocument(const QList<RecordItem> &records, const QString &title, Timestamp now)
{
    return CopyExportText::inBlocks(
        records.size(), [&](qsizetype begin, qsizetype end) { return tableLines(records, begin, end, now); },
        documentHead(records, title), u"\n"_s);
}

QList<QFuture<QByteArray>> exportDocumentUtf8Parts(
    const QList<RecordItem> &records, const QString &title, Timestamp now)
{
    // The parts may still be running after this function returns, so `now` is captured by value; a
    // reference to the parameter would dangle. `records` belongs to the caller and is captured by
    // reference to avoid a copy. The head is finished before the parts are started.
    return CopyExportText::inParts(
        records.size(),
        [&records, now](qsizetype begin, qsizetype end) { return tableLinesUtf8(records, begin, end, now); },
        documentHead(records, title).toUtf8(), QByteArray("\n"));
}

QByteArray exportDocumentUtf8(const QList<RecordItem> &records, const QString &title, Timestamp now)
{
    // madeParts() waits for every part, so here `records` need only live until this call returns.
    return CopyExportText::joined(CopyExportText::madeParts(exportDocumentUtf8Parts(records, title, now)));
}

} // namespace sleevebox::MarkdownExporter
