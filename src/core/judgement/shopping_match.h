#pragma once

#include "core/model/record_item.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace sleevebox {

// An owned copy that matches what the owner is about to buy, and how strongly.
struct ShoppingMatch {
    // Strongest first; the raw text is the sentence the owner reads.
    enum class Kind {
        barcode,
        conflictingBarcode,
        linkedEdition,
        otherEdition,
        album,
    };

    RecordItem record;
    Kind kind = Kind::album;

    const QUuid &id() const { return record.id(); }

    friend bool operator==(const ShoppingMatch &a, const ShoppingMatch &b) = default;
};

inline constexpr std::array<ShoppingMatch::Kind, 5> allShoppingMatchKinds = {
    ShoppingMatch::Kind::barcode,
    ShoppingMatch::Kind::conflictingBarcode,
    ShoppingMatch::Kind::linkedEdition,
    ShoppingMatch::Kind::otherEdition,
    ShoppingMatch::Kind::album,
};

QString toString(ShoppingMatch::Kind kind);
std::optional<ShoppingMatch::Kind> shoppingMatchKindFromString(QStringView text);

} // namespace sleevebox
