/*
 * Converts optional numbers to field text and reads typed text back. The readers share one path:
 * trim, return a blank entry if nothing is left, then parse, so clearing a field stays distinct
 * from mistyping it. The number readers add no rule about sign; a caller that needs one must check
 * the value.
 */
#include "core/editing/field_text.h"

#include "core/values/currency_codes.h"
#include "core/values/text.h"

namespace sleevebox::FieldText {

QString integerText(std::optional<qint64> value)
{
    return value ? QString::number(*value) : QString();
}

QString amountText(const std::optional<Decimal> &value)
{
    // NaN is shown as blank, so it reads back as no value.
    return value && !value->isNaN() ? value->toString() : QString();
}

Entry<qint64> wholeNumber(QStringView text)
{
    const QStringView trimmed = Text::trimmedView(text);
    if (trimmed.isEmpty())
        return Entry<qint64>::blank();
    const auto number = Text::parseInt64(trimmed);
    return number ? Entry<qint64>::of(*number) : Entry<qint64>::invalid();
}

Entry<Decimal> amount(QStringView text)
{
    const QStringView trimmed = Text::trimmedView(text);
    if (trimmed.isEmpty())
        return Entry<Decimal>::blank();
    QString pointed = trimmed.toString();
    // A comma is never a thousands separator here: "1,234" becomes "1.234", a little over one.
    pointed.replace(u',', u'.');
    const auto number = Decimal::fromString(pointed);
    if (!number || number->isNaN())
        return Entry<Decimal>::invalid();
    return Entry<Decimal>::of(*number);
}

Entry<QString> currencyCode(QStringView text)
{
    const QStringView trimmed = Text::trimmedView(text);
    if (trimmed.isEmpty())
        return Entry<QString>::blank();
    // Only ASCII letters are folded: a code never holds anything else.
    QString code = trimmed.toString();
    for (QChar &c : code) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    }
    return CurrencyCodes::isCommon(code) ? Entry<QString>::of(code) : Entry<QString>::invalid();
}

} // namespace sleevebox::FieldText
