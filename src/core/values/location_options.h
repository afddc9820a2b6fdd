#pragma once

#include <QString>
#include <QStringList>

namespace sleevebox::LocationOptions {

// The comparison key of a storage-location name: trimmed, then folded for case
// and diacritics with the fixed "en_US_POSIX" locale (no lower-casing after).
QString key(const QString &name);

// The names trimmed, without empty ones and without later names whose key was
// already seen; the first spelling of each key and the order are kept.
QStringList normalized(const QStringList &names);

} // namespace sleevebox::LocationOptions
