#pragma once

#include "core/values/text.h"

#include <QString>
#include <QStringList>

#include <optional>

// Stored texts compare as canonically equivalent (NFC) text, so a value read
// back from a file written by another platform still equals the original.
namespace sleevebox::TextEquality {

inline bool equal(const QString &a, const QString &b)
{
    return Text::equalNormalized(a, b);
}

inline bool equal(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || Text::equalNormalized(*a, *b);
}

inline bool equal(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!Text::equalNormalized(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

} // namespace sleevebox::TextEquality
