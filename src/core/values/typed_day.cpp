#include "core/values/typed_day.h"

#include <QList>
#include <QRegularExpression>

namespace sleevebox::TypedDay {

namespace {

enum class Field { day, month, year };

// The numeric fields of a short date format in their order; none when the
// format holds a field written in words (a month or weekday name) or lacks one.
std::optional<QList<Field>> fieldOrder(const QString &pattern)
{
    QList<Field> fields;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern.at(i + run) == c)
            ++run;
        if (!quoted && (c == u'd' || c == u'M' || c == u'y')) {
            if ((c != u'y' && run > 2) || (c == u'y' && run != 2 && run != 4))
                return std::nullopt;
            const Field field = c == u'd' ? Field::day : c == u'M' ? Field::month : Field::year;
            if (fields.contains(field))
                return std::nullopt;
            fields.append(field);
        } else if (!quoted && c.isLetter()) {
            return std::nullopt;
        }
        i += run;
    }
    if (fields.size() != 3)
        return std::nullopt;
    return fields;
}

} // namespace

QString format(const QLocale &locale)
{
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    if (!pattern.contains(QStringLiteral("yyyy")))
        pattern.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return pattern;
}

std::optional<QDate> parse(const QString &text, const QLocale &locale, QDate today)
{
    if (!today.isValid())
        return std::nullopt;
    const auto fields = fieldOrder(locale.dateFormat(QLocale::ShortFormat));
    if (!fields) {
        // A format with a month written in words is read by the locale itself,
        // in the full-year form it is shown in.
        const QDate date = locale.toDate(text.trimmed(), format(locale));
        return date.isValid() ? std::optional(date) : std::nullopt;
    }
    // Three runs of digits split by anything but a digit or a letter.
    static const QRegularExpression shape(
        QStringLiteral("^([0-9]{1,4})[^0-9\\p{L}]+([0-9]{1,4})[^0-9\\p{L}]+([0-9]{1,4})$"));
    const QRegularExpressionMatch match = shape.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QStringList numbers = match.capturedTexts().mid(1);

    int day = 0;
    int month = 0;
    int year = 0;
    for (qsizetype i = 0; i < 3; ++i) {
        const QString &digits = numbers.at(i);
        const Field field = fields->at(i);
        if ((field != Field::year && digits.size() > 2)
            || (field == Field::year && digits.size() != 2 && digits.size() != 4))
            return std::nullopt;
        const int value = digits.toInt();
        if (field == Field::day)
            day = value;
        else if (field == Field::month)
            month = value;
        else if (digits.size() == 4)
            year = value;
        else {
            // The year in the window [today - 80, today + 19] ending in these digits.
            const int latest = today.year() + 19;
            year = latest - ((latest - value) % 100 + 100) % 100;
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1)
        return std::nullopt;
    return date;
}

} // namespace sleevebox::TypedDay
