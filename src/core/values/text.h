#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <compare>
#include <optional>

// The one place where the app trims, folds, compares, searches, counts and
// strictly parses text. Every other component goes through these functions so
// that the same input gives the same answer everywhere.
//
// "Current locale" means QLocale() (the default locale); tests pin it with
// QLocale::setDefault. All functions are safe to call from any thread.

namespace sleevebox::Text {

// --- Character classes -----------------------------------------------------

// Zs, Zl, Zp, tab, U+000A..U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);
// Letters and combining marks (what a letter set for word characters holds).
bool isLetter(char32_t c);
// The Unicode letter property only (general category L): a mark is no letter.
bool isUnicodeLetter(char32_t c);
// Any character with a Unicode numeric type (digits of every script,
// fractions, superscripts, Roman numerals ...).
bool isNumeric(char32_t c);
// Letters, and characters of the Unicode digit class (Nd).
bool isLetterOrDigit(char32_t c);

// --- Trimming and casing ---------------------------------------------------

// Removes leading and trailing white space and newlines; nothing inside changes.
// Returns the argument itself (shared, no copy) when there is nothing to trim.
QString trimmed(const QString &text);
QStringView trimmedView(QStringView text);
// True when the text is empty after trimming.
bool isBlank(QStringView text);

// Unicode default (locale-independent) full case mappings; "ß" upper-cases to "SS".
QString lowercased(const QString &text);
QString uppercased(const QString &text);

// --- Folding ---------------------------------------------------------------

enum class Fold : unsigned {
    caseInsensitive = 1,
    diacriticInsensitive = 2,
    caseAndDiacriticInsensitive = 3,
};

// Removes case distinctions and/or diacritics under the rules of a locale
// (Turkish and Azeri dotted/dotless i differ). "Électro" folds to "electro".
QString folded(const QString &text, Fold options, const QLocale &locale = QLocale());
// The fixed "en_US_POSIX" locale that location keys and searches fold with.
const QLocale &posixLocale();

// --- Comparison ------------------------------------------------------------

// Case-insensitive comparison in a locale ("abc" and "ABC" are equivalent).
std::weak_ordering localizedCompare(QStringView a, QStringView b, const QLocale &locale = QLocale());
// The order a file browser uses: case ignored, digit runs by value ("Disc 2" < "Disc 10").
std::weak_ordering localizedStandardCompare(QStringView a, QStringView b, const QLocale &locale = QLocale());
// Sort keys whose byte order (QByteArray comparison) equals the comparisons above,
// for sorting long lists without re-collating on every comparison.
QByteArray localizedSortKey(QStringView text, const QLocale &locale = QLocale());
QByteArray localizedStandardSortKey(QStringView text, const QLocale &locale = QLocale());

// Unicode code point order of the texts as they are (QString's own order compares
// UTF-16 code units, which puts U+E000..U+FFFF after surrogate pairs).
bool codePointLess(QStringView a, QStringView b);

// Equality of stored texts: canonically equivalent texts (NFC) are equal.
// Identical or shared data answers without normalising.
bool equalNormalized(const QString &a, const QString &b);

// --- Containment search ----------------------------------------------------

// Whether haystack holds needle, case- and diacritic-insensitively, without a
// locale. An empty haystack holds nothing, and an empty needle is never found.
bool contains(const QString &haystack, const QString &needle);
// The folded form contains() compares; precompute it for texts searched often.
QString searchKey(const QString &text);
// contains() over texts already turned into search keys.
bool containsSearchKey(QStringView haystackKey, QStringView needleKey);

// --- Counting --------------------------------------------------------------

// User-perceived characters (extended grapheme clusters): "e\u0301" counts 1.
qsizetype characterCount(QStringView text);
// The first `count` user-perceived characters of the text (all of a shorter one).
QString firstCharacters(const QString &text, qsizetype count);

// --- Strict parsing --------------------------------------------------------

// Optional '+' or '-', then ASCII digits only; no blanks, no overflow.
std::optional<qint64> parseInt64(QStringView text);
// Exactly 8-4-4-4-12 hexadecimal digits (either case), no braces, no blanks.
std::optional<QUuid> parseUuid(QStringView text);
// The canonical 36-character form with upper-case hexadecimal digits.
QString uuidString(const QUuid &uuid);
// The order of uuidString's texts, without writing them: fixed-width
// hexadecimal spells the big-endian bytes, whose order is the text's.
bool uuidTextLess(const QUuid &a, const QUuid &b);

} // namespace sleevebox::Text
