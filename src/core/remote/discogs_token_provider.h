#pragma once

#include <QString>
#include <QStringView>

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

    // Whether a token can go into a request header: a control character (a
    // line break above all) would end the header and start another one.
    static bool isSendable(QStringView token);
};

} // namespace sleevebox
