#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace sleevebox {

// Which copies a collection tool works on; the raw text is the picker's title.
enum class CollectionReportScope {
    all,
    shown,
    filtered,
    selected,
};

inline constexpr std::array<CollectionReportScope, 4> allCollectionReportScopes = {
    CollectionReportScope::all,
    CollectionReportScope::shown,
    CollectionReportScope::filtered,
    CollectionReportScope::selected,
};

QString toString(CollectionReportScope scope);
std::optional<CollectionReportScope> collectionReportScopeFromString(QStringView text);

} // namespace sleevebox
