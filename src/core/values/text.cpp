/*
 * Trims, folds, compares, searches, counts and parses UTF-16 text, using ICU for the general case
 * and shorter paths where the range of the characters allows them. Transformations hand a lambda
 * to icuTransform, which looks after the output buffer. Folding chooses between tables for units
 * below U+0300 and the full ICU path, and the search functions build on it with one fixed locale.
 * Comparisons and sort keys draw on the same collators, kept per thread by collatorFor. Those
 * collators, the fold tables and the fixed locale are the only state that outlives a call, and
 * each is made on first use.
 */
#include "core/values/text.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace sleevebox::Text {

namespace {

// The casts between Qt's and ICU's buffers below are only meaningful while both code units have
// the same size.
static_assert(sizeof(UChar) == sizeof(char16_t));

// The result points into the caller's text and need not end in a NUL, so an explicit length has to
// go with it to ICU.
const UChar *icu(QStringView text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

// Gate for the shortcuts below: ASCII text holds no marks and has only A to Z to fold. An empty
// text counts as ASCII.
bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool isTurkic(const QLocale &locale)
{
    return locale.language() == QLocale::Turkish || locale.language() == QLocale::Azerbaijani;
}

// Runs an ICU string function that writes into a UTF-16 buffer, growing the
// buffer once when the first guess was short.
template <class F> QString icuTransform(QStringView text, F &&transform)
{
    // The guess leaves room for mappings that lengthen the text: 20 units get 20 + 5 + 8 = 33.
    QString result(text.size() + text.size() / 4 + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = transform(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()), &status);
    // On overflow ICU reports the length it needs, so the second run fits exactly. The status must
    // be reset first, because ICU functions do nothing when handed a failed one. The transform
    // therefore may run twice and must not have side effects.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(length);
        status = U_ZERO_ERROR;
        length = transform(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()), &status);
    }
    // A failed transformation gives back the input unchanged instead of an empty or half-written
    // text.
    if (U_FAILURE(status))
        return text.toString();
    result.resize(length);
    return result;
}

// Expects ASCII only, since it looks for nothing but A to Z when deciding whether there is work.
// Without a capital the argument itself is returned, sharing its data.
QString asciiLower(const QString &text)
{
    for (QChar c : text) {
        if (c >= u'A' && c <= u'Z')
            return text.toLower();
    }
    return text;
}

// Decomposes, drops the non-spacing marks, then composes again: "é" becomes "e" plus U+0301 and
// ends as "e". The last step matters for characters that decompose without losing anything, such
// as Hangul syllables, which would otherwise stay split into their parts. Spacing marks are kept.
QString stripDiacritics(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfd = unorm2_getNFDInstance(&status);
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return text;
    const QString decomposed = icuTransform(text, [&](UChar *out, int32_t capacity, UErrorCode *error) {
        return unorm2_normalize(nfd, icu(text), int32_t(text.size()), out, capacity, error);
    });
    QString stripped;
    stripped.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t c = decomposed[i].unicode();
        qsizetype width = 1;
        // A surrogate pair is looked up as one code point, since marks exist beyond the BMP too.
        // An unpaired surrogate goes through as a single unit.
        if (decomposed[i].isHighSurrogate() && i + 1 < decomposed.size() && decomposed[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decomposed[i], decomposed[i + 1]);
            width = 2;
        }
        if (u_charType(UChar32(c)) != U_NON_SPACING_MARK)
            stripped.append(QStringView(decomposed).mid(i, width));
        // The loop adds one itself, so only the second half of a pair is skipped here.
        i += width - 1;
    }
    return icuTransform(stripped, [&](UChar *out, int32_t capacity, UErrorCode *error) {
        return unorm2_normalize(nfc, icu(stripped), int32_t(stripped.size()), out, capacity, error);
    });
}

// ICU collators are not shared between threads: each thread keeps its own,
// reopened when the locale changes.
struct CollatorDeleter {
    void operator()(UCollator *collator) const { ucol_close(collator); }
};
using CollatorPointer = std::unique_ptr<UCollator, CollatorDeleter>;

// The two collators are replaced together and always belong to localeName; both are null until the
// first successful open.
struct Collators {
    // The locale last asked for, which names its collators without working
    // out (and allocating) its name for every text.
    std::optional<QLocale> locale;
    QString localeName;
    CollatorPointer plain;
    CollatorPointer numeric;
};

// Returns a collator that the thread's cache still owns. It must not be closed or handed to
// another thread, and it stays valid only until this thread asks for a locale with another name.
// Null means ICU could not open the locale, and callers then need their own fallback.
UCollator *collatorFor(const QLocale &locale, bool numeric)
{
    thread_local Collators cache;
    // The usual path: the same locale as last time needs neither its name nor a new collator.
    if (cache.plain && cache.locale == locale)
        return numeric ? cache.numeric.get() : cache.plain.get();
    QString name = locale.name();
    // ICU's POSIX collation is plain code-point order (case-sensitive); the C
    // locale of a bare session sorts by the root collation instead.
    if (locale.language() == QLocale::C)
        name = u"root"_s;
    // Different QLocale values can share a name, and then the open collators are kept and only the
    // remembered locale changes.
    if (!cache.plain || cache.localeName != name) {
        const std::string id = name.toStdString();
        UErrorCode status = U_ZERO_ERROR;
        CollatorPointer plain(ucol_open(id.c_str(), &status));
        CollatorPointer withNumbers(ucol_open(id.c_str(), &status));
        // Both are opened into local pointers first, so a failure here leaves the cached pair and
        // its name untouched, and whichever collator did open is closed on return.
        if (U_FAILURE(status) || !plain || !withNumbers)
            return nullptr;
        // Secondary strength: accents count, case does not.
        ucol_setStrength(plain.get(), UCOL_SECONDARY);
        ucol_setStrength(withNumbers.get(), UCOL_SECONDARY);
        // Digit runs now compare by value, so "Disc 2" sorts before "Disc 10"; the plain collator
        // would put the "1" first.
        ucol_setAttribute(withNumbers.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        cache.localeName = name;
        cache.plain = std::move(plain);
        cache.numeric = std::move(withNumbers);
    }
    // Set only once matching collators are in place, because the early return above trusts this
    // value without looking at the name.
    cache.locale = locale;
    return numeric ? cache.numeric.get() : cache.plain.get();
}

// The result is a weak ordering because texts that differ only in case are equivalent without
// being equal.
std::weak_ordering collate(QStringView a, QStringView b, const QLocale &locale, bool numeric)
{
    UCollator *collator = collatorFor(locale, numeric);
    // Without a collator the texts are compared unit by unit ignoring case; digit runs then have
    // no special order, even when numeric is set.
    if (!collator) {
        const int fallback = a.compare(b, Qt::CaseInsensitive);
        return fallback < 0 ? std::weak_ordering::less
                            : (fallback > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
    }
    switch (ucol_strcoll(collator, icu(a), int32_t(a.size()), icu(b), int32_t(b.size()))) {
    case UCOL_LESS:
        return std::weak_ordering::less;
    case UCOL_GREATER:
        return std::weak_ordering::greater;
    default:
        return std::weak_ordering::equivalent;
    }
}

QByteArray sortKey(QStringView text, const QLocale &locale, bool numeric)
{
    UCollator *collator = collatorFor(locale, numeric);
    if (!collator)
        return text.toString().toCaseFolded().toUtf8();
    // A first guess at the key's size; for 10 units it is 36 bytes.
    QByteArray key(text.size() * 2 + 16, Qt::Uninitialized);
    int32_t length = ucol_getSortKey(
        collator, icu(text), int32_t(text.size()), reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    // ICU returns the full length needed, counting the final NUL, even when the buffer was too
    // small. A larger length therefore means the key was cut off and has to be made again.
    if (length > key.size()) {
        key.resize(length);
        length = ucol_getSortKey(
            collator, icu(text), int32_t(text.size()), reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    }
    // The trailing NUL is left out: byte order then equals collation order.
    key.resize(length > 0 ? length - 1 : 0);
    return key;
}

} // namespace

bool isWhitespaceOrNewline(char32_t c)
{
    // The range 0x0A to 0x0D takes in vertical tab and form feed as well as line feed and carriage
    // return.
    if (c < 0x80)
        return c == u' ' || c == u'\t' || (c >= 0x0A && c <= 0x0D);
    if (c == 0x85)
        return true;
    // Space separators include the no-break space U+00A0, so it is trimmed like an ordinary space.
    // The zero-width space U+200B is a format character and stays.
    const int8_t type = u_charType(UChar32(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isLetter(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isUnicodeLetter(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & U_GC_L_MASK) != 0;
}

bool isNumeric(char32_t c)
{
    if (c < 0x80)
        return c >= u'0' && c <= u'9';
    // This asks for the numeric type and not the general category, so characters that are letters
    // by category but carry a number, such as the ideograph for three, count as well.
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetterOrDigit(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The view points into the caller's text and must not outlive it. For a text of white space only,
// the first loop runs to the end, the second has nothing left, and the view is empty.
QStringView trimmedView(QStringView text)
{
    // Every trimmed character lies in the BMP, so single code units suffice.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhitespaceOrNewline(text[start].unicode()))
        ++start;
    while (end > start && isWhitespaceOrNewline(text[end - 1].unicode()))
        --end;
    return text.mid(start, end - start);
}

QString trimmed(const QString &text)
{
    const QStringView view = trimmedView(text);
    // Equal sizes prove that nothing was cut, so the text can be returned without a copy.
    if (view.size() == text.size())
        return text;
    return view.toString();
}

bool isBlank(QStringView text)
{
    return trimmedView(text).isEmpty();
}

QString lowercased(const QString &text)
{
    if (isAscii(text))
        return asciiLower(text);
    return icuTransform(text, [&](UChar *out, int32_t capacity, UErrorCode *error) {
        return u_strToLower(out, capacity, icu(text), int32_t(text.size()), "", error);
    });
}

QString uppercased(const QString &text)
{
    if (isAscii(text))
        return text.toUpper();
    return icuTransform(text, [&](UChar *out, int32_t capacity, UErrorCode *error) {
        return u_strToUpper(out, capacity, icu(text), int32_t(text.size()), "", error);
    });
}

namespace {

// The full path for any text. Case goes first because folding can itself produce marks: outside
// Turkic rules "İ" folds to "i" plus U+0307, and the second step then removes that dot.
QString foldedByIcu(const QString &text, bool foldCase, bool foldDiacritics, bool turkic)
{
    QString result = text;
    if (foldCase) {
        // The Turkic option maps "I" to "ı" and "İ" to "i"; the default maps "I" to "i".
        const uint32_t foldOptions = turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
        result = icuTransform(text, [&](UChar *out, int32_t capacity, UErrorCode *error) {
            return u_strFoldCase(out, capacity, icu(text), int32_t(text.size()), foldOptions, error);
        });
    }
    if (foldDiacritics && !isAscii(result))
        result = stripDiacritics(result);
    return result;
}

// Below U+0300 every character folds on its own: case folding has no context,
// no combining mark lies there, and nothing a fold leaves recombines. So a
// table made once by the full path folds such texts unit by unit.
constexpr char16_t latinEnd = 0x300;

// Holds the fold of each unit below latinEnd in two forms: unit serves the common one-to-one case
// without touching a QString, and longer holds every fold as text, including the single ones.
struct LatinFolds {
    static constexpr char16_t notSingle = 0xFFFF; // a noncharacter: no fold gives it
    // The folded unit, or notSingle when the fold is not exactly one unit.
    std::array<char16_t, latinEnd> unit {};
    std::array<QString, latinEnd> longer;
};

LatinFolds makeLatinFolds(bool foldCase, bool foldDiacritics)
{
    LatinFolds folds;
    for (char16_t c = 0; c < latinEnd; ++c) {
        // Built with the non-Turkic rules, so folded must not use these tables when folding case
        // for a Turkic locale.
        const QString form = foldedByIcu(QString(QChar(c)), foldCase, foldDiacritics, false);
        folds.unit[c] = form.size() == 1 ? form[0].unicode() : LatinFolds::notSingle;
        folds.longer[c] = form;
    }
    return folds;
}

// At least one of the flags must be set, as folded makes sure; with neither, the diacritic table
// would come back. C++ initialises such local statics once even when threads arrive together.
const LatinFolds &latinFolds(bool foldCase, bool foldDiacritics)
{
    // Each made on its first use.
    if (!foldCase) {
        static const LatinFolds diacriticFolds = makeLatinFolds(false, true);
        return diacriticFolds;
    }
    if (!foldDiacritics) {
        static const LatinFolds caseFolds = makeLatinFolds(true, false);
        return caseFolds;
    }
    static const LatinFolds bothFolds = makeLatinFolds(true, true);
    return bothFolds;
}

// The fold of a text whose units all lie below U+0300, else nothing.
std::optional<QString> foldedLatin(const QString &text, const LatinFolds &folds)
{
    const qsizetype size = text.size();
    const char16_t *source = reinterpret_cast<const char16_t *>(text.utf16());
    qsizetype same = 0;
    // Skips the prefix that folds to itself. For an already folded text, an empty one included,
    // this is the whole job.
    while (same < size && source[same] < latinEnd && folds.unit[source[same]] == source[same])
        ++same;
    if (same == size)
        return text; // already folded: the text's own data is shared
    QString result(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    std::copy(source, source + same, out);
    for (qsizetype i = same; i < size; ++i) {
        const char16_t c = source[i];
        // One unit outside the table spoils the whole attempt: the partial result is dropped and
        // the caller starts over on the ICU path.
        if (c >= latinEnd)
            return std::nullopt;
        // From here output and source positions no longer match, so writing by index has to stop.
        // With both folds "Straße" has "stra" written when i is 4; "ss" and "e" are then appended,
        // giving "strasse".
        if (folds.unit[c] == LatinFolds::notSingle) {
            // A fold longer than one unit ("ß" to "ss"): the rest is appended.
            result.truncate(i);
            for (qsizetype j = i; j < size; ++j) {
                if (source[j] >= latinEnd)
                    return std::nullopt;
                result.append(folds.longer[source[j]]);
            }
            return result;
        }
        out[i] = folds.unit[c];
    }
    return result;
}

} // namespace

QString folded(const QString &text, Fold options, const QLocale &locale)
{
    const bool foldCase = (unsigned(options) & unsigned(Fold::caseInsensitive)) != 0;
    const bool foldDiacritics = (unsigned(options) & unsigned(Fold::diacriticInsensitive)) != 0;
    if (!foldCase && !foldDiacritics)
        return text;
    // Turkic rules concern case only, so removing diacritics alone can use the table in any
    // locale.
    const bool turkic = foldCase && isTurkic(locale);

    if (turkic) {
        // Among ASCII letters only the capital "I" folds differently under Turkic rules; without
        // it plain lower-casing gives the right fold.
        if (isAscii(text) && !text.contains(u'I'))
            return asciiLower(text);
    } else if (auto latin = foldedLatin(text, latinFolds(foldCase, foldDiacritics))) {
        return *std::move(latin);
    }
    return foldedByIcu(text, foldCase, foldDiacritics, turkic);
}

const QLocale &posixLocale()
{
    static const QLocale locale = QLocale::c();
    return locale;
}

std::weak_ordering localizedCompare(QStringView a, QStringView b, const QLocale &locale)
{
    return collate(a, b, locale, false);
}

std::weak_ordering localizedStandardCompare(QStringView a, QStringView b, const QLocale &locale)
{
    return collate(a, b, locale, true);
}

// Compares at the first differing unit, and a text that is a prefix of the other comes first.
bool codePointLess(QStringView a, QStringView b)
{
    // Moving surrogates above U+E000..U+FFFF makes code unit order follow code points.
    const auto rank = [](char16_t unit) {
        // Surrogates move to 0xF800..0xFFFF and the units from 0xE000 move down to 0xD800..0xF7FF,
        // so the ranges never overlap. U+FF5E ranks 0xF75E and the lead surrogate 0xD83D of
        // U+1F600 ranks 0xF83D, which puts U+FF5E first.
        if (unit >= 0xD800 && unit < 0xE000)
            return unsigned(unit) + 0x2000;
        if (unit >= 0xE000)
            return unsigned(unit) - 0x800;
        return unsigned(unit);
    };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y)
            return rank(x) < rank(y);
    }
    return a.size() < b.size();
}

QByteArray localizedSortKey(QStringView text, const QLocale &locale)
{
    return sortKey(text, locale, false);
}

QByteArray localizedStandardSortKey(QStringView text, const QLocale &locale)
{
    return sortKey(text, locale, true);
}

bool equalNormalized(const QString &a, const QString &b)
{
    if (a.isSharedWith(b) || a == b)
        return true;
    // Below U+0300 nothing composes or decomposes differently, so differing
    // texts of that range really differ.
    const auto simple = [](const QString &text) {
        for (QChar c : text) {
            if (c.unicode() >= 0x300)
                return false;
        }
        return true;
    };
    // Both texts must be in the low range: "é" as one character and as "e" plus U+0301 are equal,
    // though the first alone would pass the test.
    if (simple(a) && simple(b))
        return false;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QString searchKey(const QString &text)
{
    return folded(text, Fold::caseAndDiacriticInsensitive, posixLocale());
}

bool containsSearchKey(QStringView haystackKey, QStringView needleKey)
{
    // Keys can be empty although their texts were not: a needle made only of combining marks folds
    // to nothing, and it is not found.
    if (haystackKey.isEmpty() || needleKey.isEmpty())
        return false;
    return haystackKey.contains(needleKey);
}

bool contains(const QString &haystack, const QString &needle)
{
    if (haystack.isEmpty() || needle.isEmpty())
        return false;
    // Between two ASCII texts folding changes nothing but case, so a case-insensitive search gives
    // the same answer without building keys.
    if (isAscii(haystack) && isAscii(needle))
        return QStringView(haystack).contains(QStringView(needle), Qt::CaseInsensitive);
    return containsSearchKey(searchKey(haystack), searchKey(needle));
}

qsizetype characterCount(QStringView text)
{
    // In ASCII the one cluster longer than a unit is CR followed by LF: "a\r\nb" has 4 units and
    // counts 3.
    if (isAscii(text)) {
        qsizetype count = text.size();
        for (qsizetype i = 1; i < text.size(); ++i) {
            if (text[i] == u'\n' && text[i - 1] == u'\r')
                --count;
        }
        return count;
    }
    const QString owned = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, owned);
    qsizetype count = 0;
    // The finder starts at 0 and returns -1 once past the last boundary, so each positive result
    // closes one cluster.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString firstCharacters(const QString &text, qsizetype count)
{
    // A text of no more code units than characters wanted is short enough.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    qsizetype end = 0;
    // Cuts only at cluster boundaries, so no base letter loses its mark. A count of zero or less
    // never enters the loop and gives an empty text.
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++taken;
    }
    return text.left(end);
}

std::optional<qint64> parseInt64(QStringView text)
{
    qsizetype position = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        position = 1;
    }
    if (position == text.size())
        return std::nullopt;
    // Accumulate as a negative number: its range is one larger.
    qint64 value = 0;
    for (; position < text.size(); ++position) {
        const char16_t c = text[position].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, so the arithmetic never overflows. With value at
        // -922337203685477580, a digit 8 has exactly that limit and reaches the minimum, while a
        // digit 9 has the limit -922337203685477579 and is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart: "9223372036854775808" is refused without a
        // minus sign and accepted with one.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<QUuid> parseUuid(QStringView text)
{
    // The length check comes first so that the loop can index all 36 positions.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

QString uuidString(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// The first three fields are integers written most significant digit first, so comparing them as
// numbers matches their text at any byte order of the machine. The last eight are already bytes in
// text order.
bool uuidTextLess(const QUuid &a, const QUuid &b)
{
    if (a.data1 != b.data1)
        return a.data1 < b.data1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2;
    if (a.data3 != b.data3)
        return a.data3 < b.data3;
    return std::memcmp(a.data4, b.data4, sizeof a.data4) < 0;
}

} // namespace sleevebox::Text
