#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace sleevebox {

// The workspaces of the main window, in sidebar order; the raw text is the id.
enum class CollectionWorkspace {
    collection,
    wantlist,
    sales,
    loans,
    insights,
    listening,
    health,
    batches,
    boxes,
    artists,
};

inline constexpr std::array<CollectionWorkspace, 10> allCollectionWorkspaces = {
    CollectionWorkspace::collection,
    CollectionWorkspace::wantlist,
    CollectionWorkspace::sales,
    CollectionWorkspace::loans,
    CollectionWorkspace::insights,
    CollectionWorkspace::listening,
    CollectionWorkspace::health,
    CollectionWorkspace::batches,
    CollectionWorkspace::boxes,
    CollectionWorkspace::artists,
};

QString toString(CollectionWorkspace workspace);
// Exactly the ten raw texts, case-sensitive.
std::optional<CollectionWorkspace> collectionWorkspaceFromString(QStringView text);

} // namespace sleevebox
