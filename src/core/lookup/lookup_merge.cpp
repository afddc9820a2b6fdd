#include "core/lookup/lookup_merge.h"

#include "core/lookup/release_country_preference.h"
#include "core/values/text.h"

#include <QSet>

namespace sleevebox::LookupMerge {

QList<LookupCandidate> merge(const QList<LookupCandidate> &candidates, const QString &preferredCountry)
{
    const QList<LookupCandidate> ordered = ReleaseCountryPreference::sorted(candidates, preferredCountry);
    // The key is kept as separate parts rather than one text joined with "|":
    // a "|" inside a title must not make two different releases look alike.
    QSet<QStringList> seen;
    QList<LookupCandidate> result;
    result.reserve(ordered.size());
    for (const LookupCandidate &candidate : ordered) {
        QStringList key {
            candidate.musicBrainzReleaseID.value_or(QString()),
            candidate.discogsReleaseID ? QString::number(*candidate.discogsReleaseID) : QString(),
            Text::lowercased(candidate.artist),
            Text::lowercased(candidate.title),
            Text::lowercased(candidate.catalogNumber),
            toString(candidate.format),
            candidate.barcode,
        };
        if (!seen.contains(key)) {
            seen.insert(std::move(key));
            result.append(candidate);
        }
    }
    return result;
}

} // namespace sleevebox::LookupMerge
