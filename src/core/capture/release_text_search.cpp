/*
 * Chains two asynchronous searches: the second source is asked from the callback of the first, so
 * results and warnings are gathered in a fixed order before the merge. The callbacks share one
 * heap-held answer, which outlives the call that started them.
 */
#include "core/capture/release_text_search.h"

#include "core/lookup/lookup_merge.h"

#include <memory>

namespace sleevebox {

namespace {

constexpr int pageSize = 50;

} // namespace

ReleaseSearchSession::SearchFunction releaseTextSearch(
    const MusicBrainzClient &musicBrainz, const std::optional<DiscogsClient> &discogs, const QString &preferredCountry)
{
    // Captured by value, so the returned function does not depend on the caller's references still
    // being alive when a search runs.
    return [musicBrainz, discogs, preferredCountry](const ReleaseSearch &terms, const Cancellation &cancel,
               std::function<void(RemoteResult<ReleaseSearchAnswer>)> done) {
        auto answer = std::make_shared<ReleaseSearchAnswer>();
        auto finish = [answer, cancel, done, preferredCountry] {
            // Checked again here because a cancel may arrive while Discogs is answering; the
            // partial answer is then dropped instead of merged.
            if (cancel.isCancelled()) {
                done(RemoteError::cancelled());
                return;
            }
            answer->results = LookupMerge::merge(answer->results, preferredCountry);
            done(*answer);
        };
        musicBrainz.search(terms, pageSize, 1, cancel,
            [answer, cancel, discogs, terms, finish, done](RemoteResult<QList<LookupCandidate>> found) {
                if (found.ok())
                    answer->results = found.takeValue();
                else if (!found.error().isCancelled())
                    answer->warnings.append(found.error().message());
                // Stops before the second request goes out when the first one was cancelled.
                if (cancel.isCancelled()) {
                    done(RemoteError::cancelled());
                    return;
                }
                if (!discogs || !discogs->hasToken()) {
                    finish();
                    return;
                }
                discogs->search(
                    terms, pageSize, 1, cancel, [answer, finish](RemoteResult<QList<LookupCandidate>> more) {
                        if (more.ok())
                            answer->results.append(more.takeValue());
                        else if (!more.error().isCancelled())
                            answer->warnings.append(more.error().message());
                        finish();
                    });
            });
    };
}

} // namespace sleevebox
