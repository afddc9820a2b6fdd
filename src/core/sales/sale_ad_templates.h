#pragma once

#include "core/currency/sale_ad_template.h"
#include "core/values/coding_error.h"

#include <QByteArray>
#include <QList>

#include <variant>

namespace sleevebox {

// The saved advertisement templates of this computer, as kept in the settings.
struct SaleAdTemplates {
    static constexpr qsizetype maximumBytes = 2'000'000;
    static constexpr qsizetype maximumItems = 50;

    qint64 version = 1;
    QList<SaleAdTemplate> items;

    // A refusal of the list, or the JSON decoder's own error.
    using Failure = std::variant<SaleAdError, CodingError>;
    using Decoded = Result<SaleAdTemplates, Failure>;

    // Empty bytes are the empty list. Every reader uses this, and every writer
    // runs the bytes it is about to store through it.
    static Decoded decode(const QByteArray &bytes);
    QByteArray encode() const;

    // The name as compared: trimmed, letter case folded in the POSIX locale
    // (accents and widths kept).
    static QString foldedName(const QString &name);

    static QString errorDescription(const Failure &failure);
};

} // namespace sleevebox
