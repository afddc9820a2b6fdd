/*
 * Picks the Discogs release that a saved copy most likely is. Candidates are first filtered to
 * Discogs results with a release id; a sole survivor is taken, and several are scored, sorted and
 * accepted only with a clear lead. The score adds up agreement of separate fields, each compared
 * in a normalized form, so case and punctuation do not matter.
 */
#include "core/lookup/discogs_release_matcher.h"

#include "core/model/record_item.h"
#include "core/values/text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace sleevebox::DiscogsReleaseMatcher {

namespace {

// Letters, marks and numbers of every script.
bool isAlphanumeric(char32_t c)
{
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Folded in en_US_POSIX and reduced to letters, marks and digits:
// "Abbey Road!" and "abbey  road" both give "abbeyroad".
QString normalizedText(const QString &text)
{
    const QString folded = Text::folded(text, Text::Fold::caseAndDiacriticInsensitive, Text::posixLocale());
    QString result;
    result.reserve(folded.size());
    for (const char32_t c : QStringView(folded).toUcs4()) {
        if (isAlphanumeric(c))
            result.append(QChar::fromUcs4(c));
    }
    return result;
}

// Splits a list and normalizes each part, dropping parts with no letters or digits. "SHVL 804;
// shvl-804" gives the single entry "shvl804". Labels are compared through it as well as catalogue
// numbers.
QSet<QString> numberSet(const QString &text)
{
    static const QRegularExpression separators(u"[,;]"_s);
    QSet<QString> result;
    for (const QString &part : text.split(separators, Qt::SkipEmptyParts)) {
        QString normalized = normalizedText(part);
        if (!normalized.isEmpty())
            result.insert(std::move(normalized));
    }
    return result;
}

QString normalizedCountry(const QString &text)
{
    // The values are returned without further folding, so they must already look like
    // normalizedText output: "US" and "United States" then both give "unitedstates". A code
    // missing from the table is merely normalized and will not equal its country's name.
    static const QHash<QString, QString> aliases {
        { u"AU"_s, u"australia"_s },
        { u"CA"_s, u"canada"_s },
        { u"DE"_s, u"germany"_s },
        { u"ES"_s, u"spain"_s },
        { u"FR"_s, u"france"_s },
        { u"GB"_s, u"unitedkingdom"_s },
        { u"IT"_s, u"italy"_s },
        { u"JP"_s, u"japan"_s },
        { u"NL"_s, u"netherlands"_s },
        { u"UK"_s, u"unitedkingdom"_s },
        { u"US"_s, u"unitedstates"_s },
        { u"USA"_s, u"unitedstates"_s },
        { u"XE"_s, u"europe"_s },
    };
    const auto alias = aliases.constFind(Text::uppercased(Text::trimmed(text)));
    return alias != aliases.cend() ? *alias : normalizedText(text);
}

// Discogs tells artists of one name apart with a number: "Nirvana (2)".
QString withoutNumberSuffix(const QString &artist)
{
    // Anchored to the end, so a number in brackets in the middle of a name stays.
    static const QRegularExpression suffix(u"\\s*\\(\\d+\\)$"_s, QRegularExpression::UseUnicodePropertiesOption);
    QString result = artist;
    return result.remove(suffix);
}

} // namespace

int catalogScore(const QString &a, const QString &b)
{
    const QSet<QString> left = numberSet(a);
    const QSet<QString> right = numberSet(b);
    if (left.isEmpty() || right.isEmpty())
        return 0;
    if (left.intersects(right))
        return 120;
    // No number is shared here, so look for one that is the tail of another, as when a prefix was
    // left out: "cdp7460012" ends with "7460012" and gives 80. Both must have 6 characters,
    // because a short number such as "804" would end many unrelated ones.
    for (const QString &x : left) {
        if (Text::characterCount(x) < 6)
            continue;
        for (const QString &y : right) {
            if (Text::characterCount(y) >= 6 && (x.endsWith(y) || y.endsWith(x)))
                return 80;
        }
    }
    return 0;
}

int score(const RecordItem &record, const LookupCandidate &candidate)
{
    // A shared catalogue number brings 120 and passes the threshold of 70 in bestMatch by itself.
    // Without one, title and artist together just reach it with 40 + 30.
    int total = catalogScore(record.catalogNumber(), candidate.catalogNumber);
    if (normalizedText(record.title()) == normalizedText(candidate.title))
        total += 40;
    if (normalizedText(withoutNumberSuffix(record.artist())) == normalizedText(withoutNumberSuffix(candidate.artist)))
        total += 30;
    if (record.format() == candidate.format)
        total += 20;
    if (record.releaseYear() && candidate.releaseYear) {
        const qint64 a = *record.releaseYear();
        const qint64 b = *candidate.releaseYear;
        if (a == b)
            total += 15;
        // Unsigned, so that years far apart (from a file or a reply) cannot overflow.
        else if ((a > b ? quint64(a) - quint64(b) : quint64(b) - quint64(a)) == 1)
            total += 7;
    }
    // An empty country or label on the copy earns nothing, so two unknown values never count as
    // agreement.
    if (!record.country().isEmpty() && normalizedCountry(record.country()) == normalizedCountry(candidate.country))
        total += 10;
    if (!record.label().isEmpty() && numberSet(record.label()).intersects(numberSet(candidate.label)))
        total += 10;
    return total;
}

std::optional<LookupCandidate> bestMatch(const RecordItem &record, const QList<LookupCandidate> &candidates)
{
    return bestMatch(record, candidates, &score);
}

std::optional<LookupCandidate> bestMatch(
    const RecordItem &record, const QList<LookupCandidate> &candidates, const Scorer &scorer)
{
    // The pointers refer into the caller's list, which stays unchanged for the whole call.
    std::vector<const LookupCandidate *> kept;
    for (const LookupCandidate &candidate : candidates) {
        if (candidate.source == LookupSource::discogs && candidate.discogsReleaseID)
            kept.push_back(&candidate);
    }
    if (kept.empty())
        return std::nullopt;
    // A sole candidate is returned without being scored, so the threshold of 70 does not apply to
    // it.
    if (kept.size() == 1)
        return *kept.front();

    struct Scored {
        int score;
        const LookupCandidate *candidate;
    };
    std::vector<Scored> scored;
    scored.reserve(kept.size());
    for (const LookupCandidate *candidate : kept)
        scored.push_back({ scorer(record, *candidate), candidate });
    // Highest score first, then the lower release id. Dereferencing the id is valid because the
    // filter above kept only candidates that have one.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return *a.candidate->discogsReleaseID < *b.candidate->discogsReleaseID;
    });
    // At least two entries exist here, so scored[1] is valid. Scores of 90 and 80 choose the
    // first; 90 and 85 choose nothing, as do 65 and 20. A tie at the top has a lead of 0 and also
    // gives nothing.
    if (scored[0].score < 70 || scored[0].score - scored[1].score < 10)
        return std::nullopt;
    return *scored[0].candidate;
}

} // namespace sleevebox::DiscogsReleaseMatcher
