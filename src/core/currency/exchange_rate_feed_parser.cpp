// The reader of the central bank's daily reference-rate file.
#include "core/currency/exchange_rates.h"

#include <QDate>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>

namespace sleevebox {

namespace {

// The handler state of one parse; one object per file.
class ECBParser {
public:
    void startElement(const QXmlStreamReader &reader);
    void endElement();

    std::optional<Timestamp> date;
    ExchangeRates::Rates rates { { QStringLiteral("EUR"), Decimal(1) } };
    bool invalid = false;

private:
    void readDay(QStringView text);
    void readRate(const QXmlStreamAttributes &attributes, QStringView currency);

    int m_depth = 0;
    std::optional<int> m_dateDepth;
};

// Exact, case-sensitive attribute lookup: no namespace processing.
std::optional<QStringView> attribute(const QXmlStreamAttributes &attributes, QStringView name)
{
    for (const QXmlStreamAttribute &candidate : attributes) {
        if (candidate.qualifiedName() == name)
            return candidate.value();
    }
    return std::nullopt;
}

bool isAsciiDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// "^[0-9]+(\.[0-9]+)?$": no sign, exponent, grouping or blanks.
bool isPlainRate(QStringView text)
{
    const qsizetype point = text.indexOf(u'.');
    if (point < 0)
        return isAsciiDigits(text);
    return isAsciiDigits(text.first(point)) && isAsciiDigits(text.sliced(point + 1));
}

// The most attributes an element of the feed has (the envelope's two namespace
// declarations, a rate's currency and rate) with room to spare. The stream
// reader compares every attribute of a tag with every other one before any of
// them is seen, so one tag of thousands would hold it for seconds.
constexpr int maximumAttributes = 8;

// Whether every start tag has at most maximumAttributes attributes, counted
// in one pass over the markup: comments, CDATA sections, processing
// instructions and declarations are stepped over, quoted values skipped.
bool attributesWithinLimit(QByteArrayView bytes)
{
    const auto skipPast = [&](qsizetype from, QByteArrayView end) {
        const qsizetype found = bytes.indexOf(end, from);
        return found < 0 ? bytes.size() : found + end.size();
    };
    qsizetype at = 0;
    while (true) {
        at = bytes.indexOf('<', at);
        if (at < 0)
            return true;
        const QByteArrayView rest = bytes.sliced(at);
        if (rest.startsWith("<!--")) {
            at = skipPast(at + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            at = skipPast(at + 9, "]]>");
        } else if (rest.startsWith("<?")) {
            at = skipPast(at + 2, "?>");
        } else if (rest.startsWith("<!") || rest.startsWith("</")) {
            at = skipPast(at + 2, ">");
        } else {
            int attributes = 0;
            for (++at; at < bytes.size() && bytes[at] != '>'; ++at) {
                const char c = bytes[at];
                if (c == '"' || c == '\'') {
                    const qsizetype close = bytes.indexOf(c, at + 1);
                    if (close < 0)
                        return true; // unterminated: the reader refuses it
                    at = close;
                } else if (c == '=' && ++attributes > maximumAttributes) {
                    return false;
                }
            }
        }
    }
}

void ECBParser::startElement(const QXmlStreamReader &reader)
{
    ++m_depth;
    if (reader.qualifiedName() != u"Cube")
        return;
    const QXmlStreamAttributes attributes = reader.attributes();
    if (const auto time = attribute(attributes, u"time")) {
        if (date) {
            invalid = true; // a second dated element
        } else {
            readDay(*time);
        }
    }
    if (const auto currency = attribute(attributes, u"currency"))
        readRate(attributes, *currency);
}

void ECBParser::readDay(QStringView text)
{
    // Strictly "yyyy-MM-dd" and written back identically: no missing zeros,
    // blanks, times or zone letters.
    const bool shaped = text.size() == 10 && text[4] == u'-' && text[7] == u'-' && isAsciiDigits(text.first(4))
        && isAsciiDigits(text.sliced(5, 2)) && isAsciiDigits(text.sliced(8, 2));
    const QDate day = shaped ? QDate::fromString(text.toString(), QStringLiteral("yyyy-MM-dd")) : QDate();
    if (!day.isValid() || day.toString(QStringLiteral("yyyy-MM-dd")) != text) {
        invalid = true;
        return;
    }
    date = Timestamp::fromDateTime(QDateTime(day, QTime(0, 0), QTimeZone::utc()));
    m_dateDepth = m_depth;
}

void ECBParser::readRate(const QXmlStreamAttributes &attributes, QStringView currency)
{
    // Only direct children of the dated element carry rates.
    if (!m_dateDepth || m_depth != *m_dateDepth + 1) {
        invalid = true;
        return;
    }
    const QString code = currency.toString();
    if (rates.contains(code)) {
        invalid = true; // "EUR" or a repeated currency
        return;
    }
    const auto rate = attribute(attributes, u"rate");
    if (!rate || !isPlainRate(*rate)) {
        invalid = true;
        return;
    }
    const std::optional<Decimal> value = Decimal::fromString(*rate);
    if (!value) {
        invalid = true;
        return;
    }
    // Stored as written; the table's validation refuses odd codes.
    rates.insert(code, *value);
}

void ECBParser::endElement()
{
    if (m_dateDepth && *m_dateDepth == m_depth)
        m_dateDepth.reset();
    --m_depth;
}

} // namespace

ExchangeRates::Checked ExchangeRates::parseECB(QByteArrayView bytes, Timestamp fetchedAt)
{
    if (bytes.size() > maximumFeedBytes || !attributesWithinLimit(bytes))
        return ExchangeRateError::invalidRates;

    ECBParser parser;
    // QXmlStreamReader never fetches an external entity or document type
    // definition; internal entity declarations are refused below.
    QXmlStreamReader reader(bytes.toByteArray());
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Entity declarations of any kind (internal, external, parameter)
            // can only serve to expand text; the bank's file has none.
            if (!reader.entityDeclarations().isEmpty() || reader.text().contains(u"<!ENTITY")) {
                parser.invalid = true;
                reader.raiseError(QStringLiteral("Entity declarations are not accepted."));
            }
            break;
        case QXmlStreamReader::EntityReference:
            parser.invalid = true;
            reader.raiseError(QStringLiteral("Entity references are not accepted."));
            break;
        case QXmlStreamReader::StartElement:
            parser.startElement(reader);
            break;
        case QXmlStreamReader::EndElement:
            parser.endElement();
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || parser.invalid || !parser.date)
        return ExchangeRateError::invalidRates;
    return make(*parser.date, fetchedAt, std::move(parser.rates));
}

} // namespace sleevebox
