#include "app/model/collection_save_status.h"

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// Abbreviated month, day and year with the time to the second, in the locale's
// own order and clock.
QString savedMoment(const QDateTime &at, const QLocale &locale)
{
    const QDateTime local = at.toLocalTime();
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(u's'))
        timeFormat.replace(u"mm"_s, u"mm:ss"_s);
    return locale.toString(local.date(), u"MMM d, yyyy"_s) + u", "_s + locale.toString(local.time(), timeFormat);
}

} // namespace

QString CollectionSaveStatus::detail(const QLocale &locale) const
{
    switch (kind) {
    case Kind::saving:
        return text + u" is being saved."_s;
    case Kind::saved:
        return u"Last saved "_s + savedMoment(savedAt, locale) + u"."_s;
    case Kind::failed:
        return text;
    case Kind::ready:
        return u"No save has been requested in this session."_s;
    case Kind::cancelled:
        return u"The change was cancelled. The previous collection was kept."_s;
    }
    return {};
}

} // namespace sleevebox
