#pragma once

#include "app/model/app_model_edits_support.h"
#include "core/library/library_samples.h"

#include <QLocale>

namespace sleevebox::test {

using namespace Qt::StringLiterals;

// A copy whose release-wide Artist credit links the given Discogs artist.
inline RecordItem linkedTo(RecordItem record, int discogsArtist)
{
    return librarysamples::linkedToDiscogsArtist(std::move(record), discogsArtist);
}

// Orders and folds with a fixed locale while a test runs.
class PinnedLocale {
public:
    PinnedLocale()
        : m_previous(QLocale())
    {
        QLocale::setDefault(QLocale(u"en_US"_s));
    }
    ~PinnedLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

// Runs an action that answers with its change's outcome and waits for it.
inline ChangeOutcome outcomeOf(ModelHarness &h, const std::function<void(AppModel::Completion)> &action)
{
    std::optional<ChangeOutcome> outcome;
    action([&outcome](const ChangeOutcome &result) { outcome = result; });
    spinUntil([&] { return outcome.has_value(); });
    h.waitForChange();
    return outcome.value_or(ChangeOutcome(false));
}

} // namespace sleevebox::test
