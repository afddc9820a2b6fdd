#pragma once

#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace sleevebox {

// Whether the suggestions found for one scanned barcode can become a copy
// without the owner looking at them. Any single issue means review; there is
// no score or threshold.
class ScanMatchAssessment {
public:
    // The reasons for a review, in the order they are always listed.
    enum class Issue {
        invalidBarcode,
        barcodeMismatch,
        missingIdentity,
        differentArtists,
        differentTitles,
        differentFormats,
        unknownFormat,
        incompleteLookup,
        changedArtist,
        changedTitle,
        changedFormat,
    };

    static constexpr std::array<Issue, 11> allIssues = {
        Issue::invalidBarcode,
        Issue::barcodeMismatch,
        Issue::missingIdentity,
        Issue::differentArtists,
        Issue::differentTitles,
        Issue::differentFormats,
        Issue::unknownFormat,
        Issue::incompleteLookup,
        Issue::changedArtist,
        Issue::changedTitle,
        Issue::changedFormat,
    };

    // The sentence shown to the owner, which is also the issue's raw text.
    static QString toString(Issue issue);
    // Exactly one of the eleven sentences, character for character.
    static std::optional<Issue> issueFromString(QStringView text);

    // candidates in the caller's ranking; barcode as captured or typed; expected
    // the saved copy the suggestions should agree with, if any; incompleteLookup
    // when a source could not be asked.
    ScanMatchAssessment(const QList<LookupCandidate> &candidates, const QString &barcode,
        const std::optional<RecordItem> &expected, bool incompleteLookup);

    // Every issue found, each once, in declaration order.
    const QList<Issue> &issues() const { return m_issues; }
    bool requiresReview() const { return !m_issues.isEmpty(); }

    friend bool operator==(const ScanMatchAssessment &a, const ScanMatchAssessment &b) = default;

private:
    QList<Issue> m_issues;
};

} // namespace sleevebox
