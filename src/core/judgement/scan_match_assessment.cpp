/*
 * Collects the reasons why lookup suggestions for a scanned barcode need the owner's eye. The
 * constructor does all the work: it checks the scan, then each candidate on its own and against
 * the saved copy, and finally whether the candidates agree with each other. Findings are gathered
 * as flags and turned into the ordered list at the end, so the order of the checks does not show
 * in the result. Names are compared through normalised keys, formats directly.
 */
#include "core/judgement/scan_match_assessment.h"

#include "core/lookup/barcode_check_digit.h"
#include "core/model/metadata_cleaner.h"
#include "core/values/barcode.h"
#include "core/values/text.h"

#include <QSet>

#include <bitset>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Names are compared the way the owner reads them: case, accents and
// surrounding space do not make two artists or titles different.
QString matchKey(const QString &text)
{
    // " Björk " and "BJORK" both become "bjork".
    return Text::lowercased(Text::folded(Text::trimmed(text), Text::Fold::caseAndDiacriticInsensitive));
}

// False when either side is empty, so a candidate whose barcode yields no codes is reported as a
// mismatch.
bool sharesMember(const QStringList &codes, const QSet<QString> &scanned)
{
    for (const QString &code : codes) {
        if (scanned.contains(code))
            return true;
    }
    return false;
}

} // namespace

QString ScanMatchAssessment::toString(Issue issue)
{
    // issueFromString() compares with these sentences, so after a rewording it no longer
    // recognises the earlier text.
    switch (issue) {
    case Issue::invalidBarcode:
        return u"The scanned barcode has an unusual checksum."_s;
    case Issue::barcodeMismatch:
        return u"A suggestion does not match the scanned barcode."_s;
    case Issue::missingIdentity:
        return u"Artist or title information is missing."_s;
    case Issue::differentArtists:
        return u"Suggestions name different artists."_s;
    case Issue::differentTitles:
        return u"Suggestions name different titles."_s;
    case Issue::differentFormats:
        return u"Suggestions have conflicting media formats."_s;
    case Issue::unknownFormat:
        return u"A suggestion has an unknown or non-physical format."_s;
    case Issue::incompleteLookup:
        return u"A source could not be checked."_s;
    case Issue::changedArtist:
        return u"The artist differs from the saved record."_s;
    case Issue::changedTitle:
        return u"The title differs from the saved record."_s;
    case Issue::changedFormat:
        return u"The format differs from the saved record."_s;
    }
    return {};
}

std::optional<ScanMatchAssessment::Issue> ScanMatchAssessment::issueFromString(QStringView text)
{
    // Searching through toString() keeps a single list of sentences for both directions.
    for (Issue issue : allIssues) {
        if (toString(issue) == text)
            return issue;
    }
    return std::nullopt;
}

ScanMatchAssessment::ScanMatchAssessment(const QList<LookupCandidate> &candidates, const QString &barcode,
    const std::optional<RecordItem> &expected, bool incompleteLookup)
{
    // One bit per issue, indexed by its enum value, so raising an issue again for a later
    // candidate changes nothing. This needs enumerators that count up from 0 and an allIssues
    // entry for each.
    std::bitset<allIssues.size()> raised;
    const auto raise = [&raised](Issue issue) { raised.set(size_t(issue)); };

    const QStringList scannedCodes = Barcode::normalizedCandidates(barcode);
    const QSet<QString> scanned(scannedCodes.cbegin(), scannedCodes.cend());
    // One valid form among the normalized codes is enough; a barcode that yields no codes stays
    // invalid.
    bool validScan = false;
    for (const QString &code : scannedCodes)
        validScan = validScan || Barcode::isValidGTIN(code);
    if (!validScan)
        raise(Issue::invalidBarcode);

    // With no candidates the loop below does not run, so this is what forces a review of an empty
    // result.
    if (candidates.isEmpty())
        raise(Issue::missingIdentity);
    if (incompleteLookup)
        raise(Issue::incompleteLookup);

    // The saved copy's keys are the same for every candidate.
    std::optional<QString> expectedArtist;
    // Left empty, these mean that the field is not compared.
    std::optional<QString> expectedTitle;
    if (expected) {
        // Only a truly empty field is left out of the comparison; a blank one
        // has an empty key and differs from any named candidate.
        if (!expected->artist().isEmpty())
            expectedArtist = matchKey(expected->artist());
        // The saved title goes through the same cleaner as the candidates' titles, so whatever it
        // strips cannot count as a difference.
        if (!expected->title().isEmpty())
            expectedTitle = matchKey(MetadataCleaner::title(expected->title()));
    }

    QSet<QString> artists;
    QSet<QString> titles;
    QSet<MediaFormat> formats;
    for (const LookupCandidate &candidate : candidates) {
        const QString artist = matchKey(candidate.artist);
        const QString title = matchKey(MetadataCleaner::title(candidate.title));
        if (artist.isEmpty() || title.isEmpty())
            raise(Issue::missingIdentity);
        // Empty keys stay out of the sets: one named and one unnamed candidate raise
        // missingIdentity, not differentArtists.
        if (!artist.isEmpty())
            artists.insert(artist);
        if (!title.isEmpty())
            titles.insert(title);

        // Unknown formats are included, so a vinyl candidate beside one marked other raises both
        // unknownFormat and differentFormats.
        formats.insert(candidate.format);
        if (candidate.format == MediaFormat::digital || candidate.format == MediaFormat::other)
            raise(Issue::unknownFormat);

        if (!sharesMember(Barcode::normalizedCandidates(candidate.barcode), scanned))
            raise(Issue::barcodeMismatch);

        if (expected) {
            // An empty candidate name also differs from a saved one, so changedArtist can appear
            // together with missingIdentity.
            if (expectedArtist && *expectedArtist != artist)
                raise(Issue::changedArtist);
            if (expectedTitle && *expectedTitle != title)
                raise(Issue::changedTitle);
            if (candidate.format != expected->format())
                raise(Issue::changedFormat);
        }
    }
    // Sets hold distinct keys, so more than one entry means disagreement: "ABBA" and "Abba" leave
    // one, "ABBA" and "Queen" leave two.
    if (artists.size() > 1)
        raise(Issue::differentArtists);
    if (titles.size() > 1)
        raise(Issue::differentTitles);
    if (formats.size() > 1)
        raise(Issue::differentFormats);

    // Walking allIssues, not the order of discovery, gives each issue once and in declaration
    // order.
    for (Issue issue : allIssues) {
        if (raised.test(size_t(issue)))
            m_issues.append(issue);
    }
}

} // namespace sleevebox
