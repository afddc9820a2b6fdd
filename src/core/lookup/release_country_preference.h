#pragma once

#include "core/lookup/lookup_candidate.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

// Release countries arrive as ISO codes, the MusicBrainz region codes XE
// (Europe) and XW (Worldwide), English names, region words and placeholders.
// This maps them to one code, ranks them against the user's preferred country,
// names them, and orders lookup candidates. Pure functions over tables built
// once; safe from any thread.
namespace sleevebox::ReleaseCountryPreference {

// The candidates, best first: higher priority(), then with a cover link, then
// Discogs before the others, then higher score, then input order. Stable.
//
// Among MusicBrainz and manual answers of equal rank and cover, two of
// different sources keep their input order without looking at the score; as a
// pairwise rule that is not transitive, so a run that mixes the two sources
// keeps its input order as a whole, and only a run of one source is ordered by
// score.
QList<LookupCandidate> sorted(const QList<LookupCandidate> &candidates, const QString &preferredCountry);

// 500 the preferred country itself; 450 Scandinavia/Nordic for a Nordic
// preference; 400 a listed neighbour; 300 Europe and 250 a European country for
// a European preference; 100 worldwide; 0 otherwise, and always 0 without a
// preference.
int priority(const QString &country, const QString &preferredCountry);

// The short label for lists: "" for unknown placeholders, "US", "Europe",
// "Worldwide", a two-letter code, or the trimmed text.
QString shortName(const QString &country);

// The name to show: "Unknown country", "Scandinavia", "Europe", "Worldwide",
// "<region name in locale> (<code>)", or the trimmed text.
QString displayName(const QString &country, const QLocale &locale);

// XE, XW, any two letters upper-cased, or the code of an English country
// name ("Germany" gives DE); nothing otherwise.
std::optional<QString> canonicalCode(const QString &country);

} // namespace sleevebox::ReleaseCountryPreference
