#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace sleevebox {

// The five kinds of phone action; receipts carry the same kind.
enum class MobileMutationKind {
    want,
    purchase,
    listen,
    photo,
    edit,
};

inline constexpr std::array<MobileMutationKind, 5> allMobileMutationKinds = {
    MobileMutationKind::want,
    MobileMutationKind::purchase,
    MobileMutationKind::listen,
    MobileMutationKind::photo,
    MobileMutationKind::edit,
};

QString toString(MobileMutationKind kind);
// Exactly the raw text, letter case included.
std::optional<MobileMutationKind> mobileMutationKindFromString(QStringView text);

// A digest text: exactly 64 characters, each 0-9 or a-f (upper case refused).
bool isValidMutationHash(QStringView text);

} // namespace sleevebox
