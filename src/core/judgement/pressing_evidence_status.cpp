#include "core/judgement/pressing_evidence_status.h"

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
    for (PressingEvidenceStatus status : allPressingEvidenceStatuses) {
        if (toString(status) == text)
            return status;
    }
    return std::nullopt;
}

} // namespace sleevebox
