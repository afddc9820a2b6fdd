/*
 * Maps each match kind to the sentence the owner reads, and text back to a kind by way of
 * allShoppingMatchKinds. A new kind needs both a case here and an entry in that array.
 */
#include "core/judgement/shopping_match.h"

#include "core/values/enum_text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(ShoppingMatch::Kind kind)
{
    switch (kind) {
    case ShoppingMatch::Kind::barcode:
        return u"Same barcode, pressing not verified"_s;
    case ShoppingMatch::Kind::conflictingBarcode:
        return u"Same barcode, conflicting album details"_s;
    case ShoppingMatch::Kind::linkedEdition:
        return u"Same linked release, pressing not verified"_s;
    case ShoppingMatch::Kind::otherEdition:
        return u"You own this album in another edition"_s;
    case ShoppingMatch::Kind::album:
        return u"Matching album, edition not established"_s;
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<ShoppingMatch::Kind> shoppingMatchKindFromString(QStringView text)
{
    return enumFromText<ShoppingMatch::Kind>(text, allShoppingMatchKinds);
}

} // namespace sleevebox
