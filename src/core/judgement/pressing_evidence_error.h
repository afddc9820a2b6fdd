#pragma once

#include "core/values/coding_error.h"

#include <optional>
#include <utility>

namespace sleevebox {

// Why confirming a pressing or saving edited evidence was refused. Callers
// show their own message; this says only which kind of refusal it was.
class PressingEvidenceError {
public:
    enum class Kind {
        invalidEvidence, // the evidence breaks a stored limit; validation() says which
        invalidValue, // a precondition does not hold, or the copy changed meanwhile
    };

    static PressingEvidenceError invalidValue() { return PressingEvidenceError(Kind::invalidValue, std::nullopt); }
    static PressingEvidenceError invalidEvidence(const CodingError &validation)
    {
        return PressingEvidenceError(Kind::invalidEvidence, validation);
    }

    Kind kind() const { return m_kind; }
    // The validation failure, unchanged, for invalidEvidence.
    const std::optional<CodingError> &validation() const { return m_validation; }

    friend bool operator==(const PressingEvidenceError &a, const PressingEvidenceError &b) = default;

private:
    PressingEvidenceError(Kind kind, std::optional<CodingError> validation)
        : m_kind(kind)
        , m_validation(std::move(validation))
    { }

    Kind m_kind;
    std::optional<CodingError> m_validation;
};

} // namespace sleevebox
