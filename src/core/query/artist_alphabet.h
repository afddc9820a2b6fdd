#pragma once

#include <QString>
#include <QStringList>

#include <compare>

namespace sleevebox {

// The index letters of the artist list: A to Z, then Æ, Ø and Å, with "#" for
// names that are empty or do not start with a letter. No leading article is
// removed: "The ..." files under T unless the sort name says otherwise.
class ArtistAlphabet {
public:
    // Made once per process, read-only afterwards.
    static const QStringList &letters();
    static QString catchAll() { return QStringLiteral("#"); }

    // "#" for a blank name or one whose first character is no letter; otherwise
    // the upper-cased first character when it is in the alphabet, else the first
    // character of it with diacritics removed (Ä gives A, ß gives S, a Greek
    // letter stays itself).
    static QString letter(const QString &name);
    // -1 for "#", 0 to 28 in the alphabet, 29 for any other letter.
    static int rank(const QString &letter);

    // Letter rank first ("#" before A, letters outside the alphabet after Å),
    // whole names by localized case-insensitive comparison under one letter.
    static std::weak_ordering compare(const QString &lhs, const QString &rhs);

    // A name with its letter and rank worked out once, for sorting.
    struct SortKey {
        QString name;
        QString letter;
        int rank = -1;

        static SortKey make(const QString &name);
        // The same order as ArtistAlphabet::compare of the two names.
        std::weak_ordering compare(const SortKey &other) const;
    };
};

} // namespace sleevebox
