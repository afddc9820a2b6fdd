#include "core/query/record_sort_key.h"

#include "core/model/record_item.h"
#include "core/query/artist_alphabet.h"
#include "core/values/decimal.h"
#include "core/values/text.h"

#include <bit>
#include <cmath>

namespace sleevebox {

namespace {

// Absent values sort last in both directions, so this byte is never inverted.
enum Presence : char { present = 0, notANumber = 1, absent = 2 };

// Collation keys hold no zero byte, so a zero ends a text below any longer
// text with the same start; inverted for a descending sort it becomes 0xFF and
// still ends it on the right side.
void appendText(QByteArray &out, const QByteArray &collationKey)
{
    out.append(collationKey);
    out.append('\0');
}

void appendBigEndian(QByteArray &out, quint64 value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char(quint8(value >> shift)));
}

void appendInteger(QByteArray &out, qint64 value)
{
    appendBigEndian(out, quint64(value) ^ (quint64(1) << 63));
}

void appendDouble(QByteArray &out, double value)
{
    const quint64 bits = std::bit_cast<quint64>(value == 0 ? 0.0 : value); // -0 equals 0
    appendBigEndian(out, (bits >> 63) ? ~bits : bits | (quint64(1) << 63));
}

// Decimals by value: sign class, then for positive numbers the position of the
// leading digit and the digits (no trailing zeros, so 12.5 and 12.50 agree);
// negative numbers take the inverted form of their magnitude.
void appendDecimal(QByteArray &out, const Decimal &value)
{
    if (value.isZero()) {
        out.append(char(1));
        return;
    }
    QByteArray digits;
    for (Decimal::Mantissa m = value.mantissa(); m > 0; m /= 10)
        digits.prepend(char('0' + int(m % 10)));
    const int leading = value.exponent() + int(digits.size());
    while (digits.endsWith('0')) // normalised already; equal values must encode alike
        digits.chop(1);
    const quint16 position = quint16(leading + 1024);
    QByteArray magnitude;
    magnitude.append(char(quint8(position >> 8)));
    magnitude.append(char(quint8(position)));
    magnitude.append(digits);
    magnitude.append('\0');
    if (value.isNegative()) {
        for (char &byte : magnitude)
            byte = char(~quint8(byte));
    }
    out.append(char(value.isNegative() ? 0 : 2));
    out.append(magnitude);
}

void appendYear(QByteArray &out, std::optional<qint64> year, qsizetype &directedStart)
{
    out.append(char(year ? present : absent));
    directedStart = out.size();
    if (year)
        appendInteger(out, *year);
}

} // namespace

RecordSortKey RecordSortKey::make(const RecordItem &record, CollectionSort field)
{
    RecordSortKey key;
    QByteArray &out = key.m_ascending;
    // One locale for all its texts: each default-constructed one takes a lock
    // that the pool's threads, making keys side by side, contend for.
    const QLocale locale;
    const QString sortName = record.effectiveArtistSortName();
    const QByteArray sortNameKey = Text::localizedSortKey(sortName, locale);
    const QByteArray titleKey = Text::localizedSortKey(record.title(), locale);
    const auto text = [&](const QString &value, const QByteArray &collationKey) {
        key.m_directedStart = out.size();
        out.append(char(value.isEmpty() ? 0 : 1)); // an empty text before all others
        appendText(out, collationKey);
    };

    switch (field) {
    case CollectionSort::artist: {
        const QString letter = ArtistAlphabet::letter(sortName);
        key.m_directedStart = out.size();
        out.append(char(ArtistAlphabet::rank(letter) + 1));
        appendText(out, Text::localizedSortKey(letter, locale));
        appendText(out, sortNameKey);
        break;
    }
    case CollectionSort::title:
        text(record.title(), titleKey);
        break;
    case CollectionSort::barcode:
        text(record.barcodeNormalized(), Text::localizedSortKey(record.barcodeNormalized(), locale));
        break;
    case CollectionSort::location:
        text(record.location(), Text::localizedSortKey(record.location(), locale));
        break;
    case CollectionSort::format: {
        const QString format = toString(record.format());
        text(format, Text::localizedSortKey(format, locale));
        break;
    }
    case CollectionSort::year:
        appendYear(out, record.releaseYear(), key.m_directedStart);
        break;
    case CollectionSort::originalYear:
        appendYear(out, record.music().originalYear(), key.m_directedStart);
        break;
    case CollectionSort::value: {
        const std::optional<Decimal> best = record.value().bestValue();
        out.append(char(!best ? absent : best->isNaN() ? notANumber : present));
        key.m_directedStart = out.size();
        if (best && !best->isNaN())
            appendDecimal(out, *best);
        break;
    }
    case CollectionSort::dateAdded: {
        const double seconds = record.createdAt().secondsSinceReferenceDate();
        out.append(char(std::isnan(seconds) ? notANumber : present));
        key.m_directedStart = out.size();
        if (!std::isnan(seconds))
            appendDouble(out, seconds);
        break;
    }
    }
    key.m_directedEnd = out.size();
    // Ties follow the sort name, then the title, ascending whatever the direction.
    appendText(out, sortNameKey);
    appendText(out, titleKey);
    return key;
}

QByteArray RecordSortKey::bytes(bool ascending) const
{
    if (ascending)
        return m_ascending;
    QByteArray result = m_ascending;
    char *data = result.data();
    for (qsizetype i = m_directedStart; i < m_directedEnd; ++i)
        data[i] = char(~quint8(data[i]));
    return result;
}

} // namespace sleevebox
