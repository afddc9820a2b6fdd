#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace sleevebox {

// Reads the box name out of a box-location link: the mobile web link that a
// box label carries ("https://<mobile host>/#location=<name>") and the
// program's own "sleevebox://box?location=<name>". Links are outside input:
// every rule refuses rather than repairs.
namespace BoxLocationLink {

// The most UTF-8 bytes of a link text looked at.
inline constexpr qsizetype maximumLinkBytes = 4096;

// At most 4096 UTF-8 bytes, no control characters, every "%" followed by two
// hexadecimal digits.
bool validURLText(const QString &text);
// The name of a mobile web link.
std::optional<QString> location(const QString &text);
// The name of a mobile web link or of the program's own link.
std::optional<QString> nativeLocation(const QString &text);
// The name carried by a percent-encoded fragment or query holding exactly one
// item "location=<name>" ("+" is a space): a valid box name, untrimmed. A name
// whose bytes are not UTF-8 is refused, since decoding would turn them into
// U+FFFD, which could match a stored name.
std::optional<QString> name(const QString &encoded);

} // namespace BoxLocationLink

// Holds a box name received from a link until the library can show it.
struct BoxLinkNavigation {
    std::optional<QString> pendingLocation; // received, not yet shown
    std::optional<QString> presentedLocation; // shown because of a link

    // A name in the link replaces the pending one; true when there was one.
    bool receive(const QUrl &url);
    // With the library loaded and nothing presented, the pending name becomes presented.
    void open(bool libraryLoaded);
    void dismissPending() { pendingLocation.reset(); }
    void dismissPresented() { presentedLocation.reset(); }

    friend bool operator==(const BoxLinkNavigation &, const BoxLinkNavigation &) = default;
};

} // namespace sleevebox
