#pragma once

#include "core/values/coding_error.h"

#include <QString>

#include <variant>

namespace sleevebox {

// Why an advertisement or its template was refused.
enum class SaleAdError {
    invalidTemplate,
    duplicateTemplateName,
    invalidSelection,
    changed,
    invalidPhoto,
};

QString errorDescription(SaleAdError error);

// A refusal of the advertisement, or the photo check's own corrupt-data error,
// passed on unchanged.
using SaleAdFailure = std::variant<SaleAdError, CodingError>;

// The user text of either kind.
QString errorDescription(const SaleAdFailure &failure);

} // namespace sleevebox
