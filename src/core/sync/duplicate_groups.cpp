/*
 * Orders keys by code point, so U+FF5E comes before U+1F600.
 */
#include "core/sync/duplicate_groups.h"

namespace sleevebox {

bool keyTextLess(const QString &a, const QString &b)
{
    return a.toUcs4() < b.toUcs4();
}

} // namespace sleevebox
