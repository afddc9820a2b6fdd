#pragma once

#include <QString>
#include <QStringList>

namespace sleevebox::TagNormalizer {

// The comparison key of a tag (and of other names the user types): trimmed,
// folded for case and diacritics with the current locale, then lower-cased.
// " Électro " and "electro" share a key.
QString key(const QString &tag);

// The tags trimmed, without empty ones and without later tags whose key was
// already seen; the first spelling of each key and the order are kept.
QStringList normalized(const QStringList &tags);

} // namespace sleevebox::TagNormalizer
