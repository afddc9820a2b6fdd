/*
 * Gives the user text for a refused advertisement or template. One overload maps a reason to its
 * sentence; the other takes a failure that holds either such a reason or a decoding error, and
 * hands the reason on to the first.
 */
#include "core/currency/sale_ad_error.h"

namespace sleevebox {

QString errorDescription(SaleAdError error)
{
    // The photo case leaves the switch for the return at the end, so the function still gives a
    // text for a value that matches no case.
    switch (error) {
    case SaleAdError::invalidTemplate:
        return QStringLiteral(
            "Enter a template name (up to 120 characters), pickup location (500), and text (4,000 per field).");
    case SaleAdError::duplicateTemplateName:
        return QStringLiteral("A template with this name already exists. Choose it from Templates to update it, or "
                              "use a different name.");
    case SaleAdError::invalidSelection:
        return QStringLiteral("Choose one or more distinct copies with valid asking prices. No sales were changed.");
    case SaleAdError::changed:
        return QStringLiteral(
            "These copies changed or were sold. Close this preview and open it again before exporting.");
    case SaleAdError::invalidPhoto:
        break;
    }
    return QStringLiteral("A selected photo could not be exported. No advertisement folder was created.");
}

QString errorDescription(const SaleAdFailure &failure)
{
    // The variant's other alternative is a decoding error; its details are not shown, and every
    // such error gets the one text below.
    if (const auto *error = std::get_if<SaleAdError>(&failure))
        return errorDescription(*error);
    // The wording a corrupt-data failure gets everywhere.
    return QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}

} // namespace sleevebox
