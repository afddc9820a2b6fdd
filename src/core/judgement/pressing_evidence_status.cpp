/*
 * Converts a pressing evidence status to its fixed text and back; the way back searches
 * allPressingEvidenceStatuses, and a value outside the enumerators gives an empty string.
 */
#include "core/judgement/pressing_evidence_status.h"

#include "core/values/enum_text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(PressingEvidenceStatus status)
{
    switch (status) {
    case PressingEvidenceStatus::unresolved:
        return u"Unresolved"_s;
    case PressingEvidenceStatus::likely:
        return u"Likely"_s;
    case PressingEvidenceStatus::confirmed:
        return u"Confirmed by you"_s;
    }
    return {};
}

std::optional<PressingEvidenceStatus> pressingEvidenceStatusFromString(QStringView text)
{
    return enumFromText<PressingEvidenceStatus>(text, allPressingEvidenceStatuses);
}

} // namespace sleevebox
