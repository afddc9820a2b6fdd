/*
 * Converts the kinds of phone action to raw text and back, and checks the form of digests; stored
 * receipts rely on both.
 */
#include "core/library/mobile_mutation_kind.h"

#include "core/values/enum_text.h"

namespace sleevebox {

QString toString(MobileMutationKind kind)
{
    switch (kind) {
    case MobileMutationKind::want:
        return QStringLiteral("want");
    case MobileMutationKind::purchase:
        return QStringLiteral("purchase");
    case MobileMutationKind::listen:
        return QStringLiteral("listen");
    case MobileMutationKind::photo:
        return QStringLiteral("photo");
    case MobileMutationKind::edit:
        return QStringLiteral("edit");
    }
    // Only a value outside the five enumerators gets here; its empty text matches no kind's raw
    // text.
    return QString();
}

std::optional<MobileMutationKind> mobileMutationKindFromString(QStringView text)
{
    return enumFromText<MobileMutationKind>(text, allMobileMutationKinds);
}

bool isValidMutationHash(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Compares UTF-16 code units, so digits of other scripts fail too.
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

} // namespace sleevebox
