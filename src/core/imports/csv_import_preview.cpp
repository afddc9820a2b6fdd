/*
 * Builds the preview of a CSV import: each data row becomes either a new record or an error text,
 * with a mark on rows whose release is already known. RowReader looks cells up through the mapping
 * and converts them, buildRecord() assembles a record from them, and preview() runs this row by
 * row. A failed check throws a RowError, which preview() catches, so a bad row ends alone and the
 * rows after it are still read. Duplicates are found by comparing the texts of releaseKeys(),
 * gathered first from the existing records and then from the rows as they pass.
 */
#include "core/imports/csv_import_document.h"

#include "core/lookup/media_format_detection.h"
#include "core/model/music_entity.h"
#include "core/model/record_item.h"
#include "core/values/barcode.h"
#include "core/values/json_reader.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QUuid>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Years and record counts beyond these are typing errors, and no stored copy
// may carry them (the library's own rules bound them the same way).
constexpr qint64 maximumYear = 9999;
constexpr qint64 maximumRecordCount = 999;
// Used for Discogs ids, where only the lower bound of 1 in integer() has an effect.
constexpr qint64 unbounded = std::numeric_limits<qint64>::max();

// Ends the row being built; its text is the row's error.
struct RowError {
    QString message;
};

// Being [[noreturn]], it lets callers use a checked value on the next line without a return in
// between. It may only be called beneath the try block in preview().
[[noreturn]] void fail(const QString &message)
{
    throw RowError { message };
}

[[noreturn]] void failInvalid(ImportField field)
{
    fail(u"Invalid "_s + toString(field));
}

// Prefers the text of the underlying error and falls back to the debug description when there is
// none.
QString codingDescription(const CodingError &error)
{
    return error.underlyingDescription().isEmpty() ? error.debugDescription() : error.underlyingDescription();
}

// A JSON cell read by `decode`; its parse, decoding or validation error ends
// the row. The node budget and the parser's depth limit keep a hostile cell
// (deep nesting, millions of values) a row error.
template <typename Decode> auto decodedCell(const QString &cell, Decode decode)
{
    const QByteArray bytes = cell.toUtf8();
    // The node budget is worked out from the byte length of the cell, so a longer cell may hold
    // more values.
    auto tree = JsonTree::parse(bytes, JsonTree::nodeBudget(bytes.size()));
    if (!tree)
        fail(codingDescription(tree.error()));
    auto decoded = decodeJsonWith(*tree, decode);
    if (!decoded)
        fail(codingDescription(decoded.error()));
    return std::move(decoded).value();
}

// Checks the shape of a currency code only, not whether such a currency exists. Either case
// passes.
bool isThreeAsciiLetters(const QString &text)
{
    if (text.size() != 3)
        return false;
    for (QChar c : text) {
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            return false;
    }
    return true;
}

// Split at every ";" and ",", then cleaned as tags are.
QStringList splitList(const QString &text)
{
    if (text.isEmpty())
        return {};
    QStringList parts;
    qsizetype start = 0;
    // Runs one step past the last character so that the final part is cut as well: in "Jazz;Blues"
    // the ";" at 4 ends "Jazz", and i == 10 ends "Blues".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u';' || text[i] == u',') {
            parts.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return TagNormalizer::normalized(parts);
}

// Decimal digits of any script folded to ASCII, among white space; none when
// another character (a letter, a hyphen, a superscript or circled digit) is
// there, since such a code could never match a scanned one.
std::optional<QString> barcodeDigits(const QString &text)
{
    QString digits;
    for (const char32_t c : text.toStdU32String()) {
        if (c >= u'0' && c <= u'9')
            digits.append(QChar(c));
        else if (QChar::category(c) == QChar::Number_DecimalDigit)
            digits.append(QChar(u'0' + QChar::digitValue(c)));
        else if (!Text::isWhitespaceOrNewline(c))
            return std::nullopt;
    }
    return digits;
}

// Entries are compared whole, so "VG" cannot catch "VG+" and the order of the table does not
// matter. They are in upper case because abbreviatedCondition() expects text that is already
// upper-cased.
constexpr std::array<std::pair<const char16_t *, MediaCondition>, 9> conditionAbbreviations = { {
    { u"M", MediaCondition::mint },
    { u"NM", MediaCondition::nearMint },
    { u"NM OR M-", MediaCondition::nearMint },
    { u"VG+", MediaCondition::veryGoodPlus },
    { u"VG", MediaCondition::veryGood },
    { u"G+", MediaCondition::goodPlus },
    { u"G", MediaCondition::good },
    { u"F", MediaCondition::fair },
    { u"P", MediaCondition::poor },
} };

std::optional<MediaCondition> abbreviatedCondition(const QString &upper)
{
    for (const auto &[abbreviation, condition] : conditionAbbreviations) {
        if (upper == QStringView(abbreviation))
            return condition;
    }
    return std::nullopt;
}

// The fields of one row, read through the mapping.
class RowReader {
public:
    // Keeps references only, so the row and the mapping must outlive the reader. preview() passes
    // a temporary reader that lives just for the call to buildRecord().
    RowReader(const QStringList &row, const ImportMapping &mapping)
        : m_row(row)
        , m_mapping(mapping)
    { }

    // An unmapped field, a negative column and a column past the end of the row all read as empty.
    // The last is normal, since parse() drops empty cells at the end of a row.
    QString value(ImportField field) const
    {
        const auto found = m_mapping.find(field);
        if (found == m_mapping.end() || found->second < 0 || found->second >= m_row.size())
            return {};
        // The guard is taken off first and the rest trimmed, so the apostrophe counts only as the
        // very first character of the cell.
        return Text::trimmed(CSVImportDocument::unguarded(m_row.at(found->second)));
    }

    // A whole number from 1 to `maximum`; none for an empty cell.
    std::optional<qint64> integer(ImportField field, qint64 maximum) const
    {
        const QString text = value(field);
        if (text.isEmpty())
            return std::nullopt;
        const std::optional<qint64> number = Text::parseInt64(text);
        // Zero and negative numbers fail here too. An empty cell has already left as "no value",
        // so it is never an error.
        if (!number || *number < 1 || *number > maximum)
            failInvalid(field);
        return number;
    }

    // Digits with at most one "." or "," before further digits; no sign, no
    // grouping, and no more digits than a decimal holds exactly.
    std::optional<Decimal> amount(ImportField field) const
    {
        QString text = value(field);
        if (text.isEmpty())
            return std::nullopt;
        qsizetype separator = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c >= u'0' && c <= u'9')
                continue;
            // A separator needs a digit on both sides and may occur once, so ".5", "5." and
            // "1,234.50" are refused. A lone comma is taken as the decimal point: "1,234" means
            // 1.234.
            if ((c == u'.' || c == u',') && separator < 0 && i > 0 && i + 1 < text.size()) {
                separator = i;
                continue;
            }
            failInvalid(field);
        }
        if (separator >= 0)
            text[separator] = u'.';
        // Significant digits: leading zeros of the number and trailing zeros
        // of its fraction do not count.
        QString digits = text;
        // Counting works on the digits without the point. "007,50" has become "007.50" and now
        // "00750"; first moves to 2, last moves from 5 to 4, which leaves the two significant
        // digits "75".
        digits.remove(u'.');
        qsizetype first = 0;
        while (first < digits.size() && digits[first] == u'0')
            ++first;
        qsizetype last = digits.size();
        if (separator >= 0) {
            // With the point removed, the fraction starts at the index where the point stood.
            const qsizetype fractionStart = separator;
            // Stops at the fraction's start, so zeros of the whole part still count: "100.00" has
            // three digits. For "0.00" first is already at the end and the count is 0.
            while (last > fractionStart && last > first && digits[last - 1] == u'0')
                --last;
        }
        // Checked before the conversion so that an amount with too many digits becomes a row error
        // instead of a rounded value.
        if (last - first > Decimal::maximumDigits)
            failInvalid(field);
        const std::optional<Decimal> amount = Decimal::fromString(text);
        if (!amount || amount->isNaN())
            failInvalid(field);
        return amount;
    }

    // Tries the full grade name, then the abbreviation, then an abbreviation in brackets at the
    // end. An empty cell means unknown, while text that matches nothing ends the row.
    MediaCondition condition(ImportField field) const
    {
        const QString text = value(field);
        if (text.isEmpty())
            return MediaCondition::unknown;
        for (const MediaCondition grade : allMediaConditions) {
            if (text.compare(toString(grade), Qt::CaseInsensitive) == 0)
                return grade;
        }
        if (const auto grade = abbreviatedCondition(Text::uppercased(text)))
            return *grade;
        if (text.endsWith(u')')) {
            const qsizetype open = text.lastIndexOf(u'(');
            if (open >= 0) {
                // Takes what lies between the last "(" and the closing ")". For "Near Mint (NM or
                // M-)" open is 10 and the size 20, so 8 characters from index 11 give "NM or M-",
                // which matches the table once upper-cased.
                const QString inner = text.mid(open + 1, text.size() - open - 2);
                if (const auto grade = abbreviatedCondition(Text::uppercased(inner)))
                    return *grade;
            }
        }
        failInvalid(field);
    }

private:
    const QStringList &m_row;
    const ImportMapping &m_mapping;
};

// Reads the cells in a fixed order and stops at the first bad one, so a row with several mistakes
// reports one of them. Nothing outside the new record is changed, which lets preview() drop a
// failed row without undoing anything.
RecordItem buildRecord(const RowReader &in, const QString &defaultCurrency, Timestamp now)
{
    // The title is the one cell a row must fill; other empty cells leave a value unset, empty or
    // at a default.
    const QString title = in.value(ImportField::title);
    if (title.isEmpty())
        fail(u"Title is required"_s);

    const QString barcode = in.value(ImportField::barcode);
    QString asciiBarcode;
    if (!barcode.isEmpty()) {
        const std::optional<QString> digits = barcodeDigits(barcode);
        const qsizetype count = digits ? digits->size() : 0;
        // Spaces are gone by now, so "0 12345 67890 5" counts as 12 digits and passes. The text as
        // entered is still kept in barcodeOriginal.
        if (!digits || (count != 8 && count != 12 && count != 13 && count != 14))
            fail(u"Invalid barcode"_s);
        asciiBarcode = *digits;
    }

    const std::optional<Decimal> paid = in.amount(ImportField::paid);
    const QString paidCurrencyCell = in.value(ImportField::currency);
    // The currency is checked even if no amount was paid, so defaultCurrency must itself be three
    // ASCII letters or each row without a currency cell fails.
    const QString paidCurrency = paidCurrencyCell.isEmpty() ? defaultCurrency : Text::uppercased(paidCurrencyCell);
    if (!isThreeAsciiLetters(paidCurrency))
        fail(u"Invalid Paid Currency"_s);

    const QStringList candidates = Barcode::normalizedCandidates(asciiBarcode);

    RecordItem::Init init;
    init.id = QUuid::createUuid();
    init.createdAt = now;
    init.updatedAt = now;
    init.barcodeOriginal = barcode;
    // Only the first candidate is stored; releaseKeys() derives the candidates again from it.
    init.barcodeNormalized = candidates.isEmpty() ? QString() : candidates.constFirst();
    init.title = title;
    init.artist = in.value(ImportField::artist);
    const QString format = in.value(ImportField::format);
    init.format = format.isEmpty() ? MediaFormat::other : mediaFormatFrom(QStringList { format });
    init.label = in.value(ImportField::label);
    init.catalogNumber = in.value(ImportField::catalog);
    init.country = in.value(ImportField::country);
    init.releaseYear = in.integer(ImportField::year, maximumYear);
    init.condition = in.condition(ImportField::condition);
    init.sleeveCondition = in.condition(ImportField::sleeve);
    init.location = in.value(ImportField::location);
    init.tags = splitList(in.value(ImportField::tags));
    init.notes = in.value(ImportField::notes);
    const QString musicBrainz = in.value(ImportField::musicBrainz);
    // Left unset for an empty cell, because releaseKeys() makes a key from any id that is set, and
    // an empty one would make unrelated records look alike.
    if (!musicBrainz.isEmpty())
        init.musicBrainzReleaseID = musicBrainz;
    init.discogsReleaseID = in.integer(ImportField::discogs, unbounded);
    init.purchasePrice = paid;
    init.purchaseCurrency = paidCurrency;

    RecordItem record(init);

    const QString sortName = in.value(ImportField::artistSortName);
    if (!sortName.isEmpty())
        record.setArtistSortNameOverride(sortName);

    const QString status = in.value(ImportField::storageStatus);
    // An empty cell leaves the status the record was constructed with.
    if (!status.isEmpty()) {
        if (status.compare(u"Active"_s, Qt::CaseInsensitive) == 0)
            record.setStorageStatus(RecordStorageStatus::active);
        else if (status.compare(u"In Storage"_s, Qt::CaseInsensitive) == 0)
            record.setStorageStatus(RecordStorageStatus::inStorage);
        else
            fail(u"Invalid Storage Status"_s);
    }

    record.setMatrixRunout(in.value(ImportField::matrix));

    const QString pressing = in.value(ImportField::pressing);
    if (!pressing.isEmpty()) {
        PressingEvidence evidence = decodedCell(pressing, [](const JsonValueReader &root) {
            PressingEvidence decoded = root.as<PressingEvidence>();
            decoded.validate();
            return decoded;
        });
        // An identification from a file is a claim, never the owner's confirmation.
        evidence.setConfirmation(std::nullopt, std::nullopt);
        record.setPressing(evidence);
    }

    record.setEditionNotes(in.value(ImportField::edition));
    record.setVinylColor(in.value(ImportField::color));
    record.setRecordCount(in.integer(ImportField::count, maximumRecordCount));

    MusicMetadata music;
    music.setOriginalYear(in.integer(ImportField::originalYear, maximumYear));
    const QString linkedLabels = in.value(ImportField::linkedLabels);
    if (!linkedLabels.isEmpty()) {
        // The labels are only decoded here; music.validate() below checks them together with the
        // other music fields.
        const auto labels
            = decodedCell(linkedLabels, [](const JsonValueReader &root) { return root.as<QList<MusicEntity>>(); });
        music.setLabels(labels);
    }
    music.setGenres(splitList(in.value(ImportField::genres)));
    music.setStyles(splitList(in.value(ImportField::styles)));
    const QString size = in.value(ImportField::vinylSize);
    if (!size.isEmpty()) {
        const auto parsed = vinylSizeFromString(size);
        if (!parsed)
            fail(u"Invalid vinyl size or speed"_s);
        music.setVinylSize(parsed);
    }
    const QString speed = in.value(ImportField::vinylSpeed);
    if (!speed.isEmpty()) {
        const auto parsed = vinylSpeedFromString(speed);
        if (!parsed)
            fail(u"Invalid vinyl size or speed"_s);
        music.setVinylSpeed(parsed);
    }
    // Must come after the setters above, since isEmpty() has to see the values from all the music
    // cells.
    music.setManuallyEdited(!music.isEmpty());
    // validate() reports by throwing a CodingError, which preview() does not catch, so it is
    // turned into a RowError here.
    try {
        music.validate();
    } catch (const CodingError &error) {
        fail(codingDescription(error));
    }
    record.setMusic(music);

    const QString valueCurrencyCell = in.value(ImportField::valueCurrency);
    // Falls back to EUR and not to defaultCurrency, which applies to the paid amount only.
    const QString valueCurrency = valueCurrencyCell.isEmpty() ? u"EUR"_s : Text::uppercased(valueCurrencyCell);
    if (!isThreeAsciiLetters(valueCurrency))
        fail(u"Invalid Value Currency"_s);
    PriceRange value;
    value.currency = valueCurrency;
    value.median = in.amount(ImportField::estimatedValue);
    value.markAsManuallyEdited();
    record.setValue(value);
    return record;
}

} // namespace

QList<ImportRow> CSVImportDocument::preview(const ImportMapping &mapping, const QList<RecordItem> &existing,
    const QString &defaultCurrency, Timestamp now) const
{
    // Starts with the keys of the library's records and grows with each valid row, so one lookup
    // covers both kinds of duplicate.
    QSet<QString> seen;
    for (const RecordItem &record : existing) {
        for (const QString &key : releaseKeys(record))
            seen.insert(key);
    }

    QList<ImportRow> rows;
    rows.reserve(m_rows.size());
    for (qsizetype index = 0; index < m_rows.size(); ++index) {
        ImportRow row;
        // The header is row 1, so the data row at index 0 gets the number 2.
        row.id = int(index + 2);
        try {
            RecordItem record = buildRecord(RowReader(m_rows.at(index), mapping), defaultCurrency, now);
            // A duplicate row still adds its remaining keys. If it shares a barcode with a known
            // record and carries Discogs id 5, a later row with only that id is marked as well. A
            // row that failed never gets here and adds no keys.
            for (const QString &key : releaseKeys(record)) {
                if (seen.contains(key))
                    row.duplicate = true;
                else
                    seen.insert(key);
            }
            // The record is moved away only after its keys have been read.
            row.record = std::move(record);
        } catch (const RowError &error) {
            row.error = error.message;
        }
        rows.append(std::move(row));
    }
    return rows;
}

// The prefixes keep the kinds of key apart, so a Discogs id cannot match a barcode with the same
// digits. A record may yield several keys or none.
QStringList CSVImportDocument::releaseKeys(const RecordItem &record)
{
    QStringList keys;
    for (const QString &candidate : Barcode::normalizedCandidates(record.barcodeNormalized()))
        keys.append(u"barcode:"_s + candidate);
    if (const auto discogs = record.discogsReleaseID())
        keys.append(u"discogs:"_s + QString::number(*discogs));
    if (const auto &musicBrainz = record.musicBrainzReleaseID())
        keys.append(u"musicbrainz:"_s + Text::lowercased(*musicBrainz));
    // All three texts are required, since a key with a blank part would join records that merely
    // lack the same detail.
    if (!record.artist().isEmpty() && !record.title().isEmpty() && !record.catalogNumber().isEmpty()) {
        constexpr QChar unitSeparator(0x1F);
        // The separator keeps the parts from running together: "AB" with "C" and "A" with "BC"
        // give different keys. The format is part of the key, so the same title on another medium
        // does not match through it.
        keys.append(u"catalog:"_s + Text::lowercased(record.artist()) + unitSeparator + Text::lowercased(record.title())
            + unitSeparator + Text::lowercased(record.catalogNumber()) + unitSeparator
            + Text::lowercased(toString(record.format())));
    }
    return keys;
}

// One shared key is enough. A record without keys matches nothing, not even itself, and the
// relation does not carry over: a may match b by barcode and b match c by Discogs id while a and c
// share nothing.
bool CSVImportDocument::sameRelease(const RecordItem &a, const RecordItem &b)
{
    const QStringList keys = releaseKeys(a);
    const QSet<QString> own(keys.begin(), keys.end());
    for (const QString &key : releaseKeys(b)) {
        if (own.contains(key))
            return true;
    }
    return false;
}

} // namespace sleevebox
