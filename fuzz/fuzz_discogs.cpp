// Replies of the Discogs API: database searches, release, master and credit
// documents and marketplace statistics, with what is made of them.
#include "core/lookup/discogs_release_matcher.h"
#include "core/model/record_item.h"
#include "core/remote/discogs_artist_credit.h"
#include "core/remote/discogs_pricing.h"
#include "core/remote/discogs_release_parser.h"
#include "core/remote/discogs_search_parser.h"
#include "core/remote/remote_decoding.h"
#include "core/remote/remote_endpoints.h"

#include <cstddef>
#include <cstdint>
#include <limits>

using namespace sleevebox;

namespace {

// Copies whose years sit at the ends of the range, to meet years of a reply.
const QList<RecordItem> &copies()
{
    // Built on the first call and shared by later inputs, so the copies must stay unchanged
    // between runs.
    static const QList<RecordItem> made = [] {
        QList<RecordItem> result;
        // At the two extremes a plain qint64 subtraction can overflow: 1975 minus the minimum is
        // already out of range. The middle year stands for an ordinary copy.
        for (const qint64 year : { std::numeric_limits<qint64>::min(), qint64(1975), std::numeric_limits<qint64>::max() }) {
            RecordItem::Init init;
            init.title = QStringLiteral("Title");
            init.artist = QStringLiteral("Artist");
            init.catalogNumber = QStringLiteral("ABC 123");
            init.releaseYear = year;
            result.append(RecordItem(init));
        }
        return result;
    }();
    return made;
}

} // namespace

// No byte is spent on picking a reader: the whole body goes to each in turn, and one that refuses
// it does not stop the next. Results are dropped and nothing is compared, so an input fails only
// by crashing, hanging or tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const RemoteEndpoints endpoints = RemoteEndpoints::defaults();

    if (const auto results = DiscogsSearchParser::results(body)) {
        QList<LookupCandidate> candidates;
        for (const DiscogsSearchResult &result : results.value()) {
            const QString artist = DiscogsSearchParser::splitTitle(result.title).artist;
            (void)DiscogsSearchParser::needsCreditLookup(artist);
            candidates.append(DiscogsSearchParser::candidate(result, artist, QString(), QStringLiteral("EUR"), endpoints));
        }
        // Each copy meets each candidate alone and then the whole list, which is empty when the
        // reply parsed but held no results.
        for (const RecordItem &copy : copies()) {
            for (const LookupCandidate &candidate : candidates)
                (void)DiscogsReleaseMatcher::score(copy, candidate);
            (void)DiscogsReleaseMatcher::bestMatch(copy, candidates);
        }
    }

    // The documents are checked against the id they were asked for.
    const auto id
        = decodeJsonWith(body, [](const JsonValueReader &root) { return root.toObject().required<qint64>("id"); });
    // Taking the id from the body itself lets a document such as one with id 42 match the request,
    // so the input reaches the code behind that check. A body without a readable id is asked for
    // as 1.
    const qint64 requested = id ? id.value() : 1;
    (void)DiscogsReleaseParser::releaseMusic(body, requested, Timestamp(700000000));
    (void)DiscogsReleaseParser::masterYear(body, requested);
    (void)DiscogsReleaseParser::pressingReference(body, requested, Timestamp(700000000));
    if (const auto credits = decodeReply(body, QStringLiteral("Discogs"),
            [](const JsonValueReader &root) { return root.as<DiscogsReleaseArtistCredits>(); }))
        (void)credits.value().displayName();
    (void)DiscogsPricing::priceRange(body, body, QStringLiteral("EUR"));
    return 0;
}
