#pragma once

#include <QString>

#include <optional>

namespace sleevebox {

// Where the Discogs client gets the user's personal access token (the
// keychain in the app, a fixed value in tests). The token is a secret: it goes
// into the Authorization header and nowhere else.
class DiscogsTokenProvider {
public:
    virtual ~DiscogsTokenProvider() = default;
    // None when no token is stored.
    virtual std::optional<QString> discogsToken() const = 0;
};

} // namespace sleevebox
