#include "core/remote/discogs_token_provider.h"

#include <algorithm>

namespace sleevebox {

bool DiscogsTokenProvider::isSendable(QStringView token)
{
    // C0 controls, DEL and the C1 controls.
    return std::none_of(token.cbegin(), token.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F);
    });
}

} // namespace sleevebox
