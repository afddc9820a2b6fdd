/*
 * Turns report scopes into their picker titles and back, so rewording a title also changes the
 * text that is read back.
 */
#include "app/model/collection_report_scope.h"

#include "core/values/enum_text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(CollectionReportScope scope)
{
    switch (scope) {
    case CollectionReportScope::all:
        return u"Entire collection"_s;
    case CollectionReportScope::shown:
        return u"Shown copies"_s;
    case CollectionReportScope::filtered:
        return u"Matching copies, including hidden duplicates"_s;
    case CollectionReportScope::selected:
        return u"Selected copies"_s;
    }
    return {};
}

std::optional<CollectionReportScope> collectionReportScopeFromString(QStringView text)
{
    // Only scopes listed in the array can be found, so a new one must be added there too.
    return enumFromText<CollectionReportScope>(text, allCollectionReportScopes);
}

} // namespace sleevebox
