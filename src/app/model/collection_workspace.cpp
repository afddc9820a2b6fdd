/*
 * Turns workspaces into their id texts and back. The reverse lookup goes through the list of all
 * workspaces, so a new workspace needs an entry there as well as a case in the switch.
 */
#include "app/model/collection_workspace.h"

#include "core/values/enum_text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(CollectionWorkspace workspace)
{
    switch (workspace) {
    case CollectionWorkspace::collection:
        return u"collection"_s;
    case CollectionWorkspace::wantlist:
        return u"wantlist"_s;
    case CollectionWorkspace::sales:
        return u"sales"_s;
    case CollectionWorkspace::loans:
        return u"loans"_s;
    case CollectionWorkspace::insights:
        return u"insights"_s;
    case CollectionWorkspace::listening:
        return u"listening"_s;
    case CollectionWorkspace::health:
        return u"health"_s;
    case CollectionWorkspace::batches:
        return u"batches"_s;
    case CollectionWorkspace::boxes:
        return u"boxes"_s;
    case CollectionWorkspace::artists:
        return u"artists"_s;
    }
    // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new workspace has no text.
    return {};
}

std::optional<CollectionWorkspace> collectionWorkspaceFromString(QStringView text)
{
    return enumFromText<CollectionWorkspace>(text, allCollectionWorkspaces);
}

} // namespace sleevebox
