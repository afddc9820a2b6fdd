#pragma once

#include "core/currency/sale_ad_error.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

class JsonObjectReader;
class JsonWriter;

// The reusable wording and switches of a sale advertisement.
struct SaleAdTemplate {
    static constexpr qsizetype maximumNameCharacters = 120;
    static constexpr qsizetype maximumTextCharacters = 4000;
    static constexpr qsizetype maximumPickupCharacters = 500;

    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Standard");
    bool danish = false; // language of the fixed labels
    QString introduction;
    QString pickup; // public pickup place
    QString closing; // payment, delivery or other terms
    bool includeCondition = true;
    bool includeEdition = true;
    bool includeListingNotes = false;

    // invalidTemplate unless the name is not blank and at most 120
    // user-perceived characters, the pickup at most 500 and the introduction
    // and closing at most 4,000 each. Texts are counted as stored.
    std::optional<SaleAdError> validate() const;

    // The nine field names as keys; the id as upper-case UUID text.
    void encode(JsonWriter &writer) const;
    // All nine keys required; others ignored. Not validated.
    static SaleAdTemplate decode(const JsonObjectReader &reader);

    friend bool operator==(const SaleAdTemplate &, const SaleAdTemplate &) = default;
};

} // namespace sleevebox
