#pragma once

#include "app/imports/discogs_import_review.h"
#include "core/base/product.h"
#include "core/remote/discogs_client.h"
#include "core/remote/remote_harness.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace sleevebox::test {

// A Discogs account served on loopback: the account "collector" without
// folders or fields and the pages of its collection, each an item list of
// (instance number, release number) pairs.
struct DiscogsAccountFixture {
    struct Page {
        qint64 pages = 1;
        qint64 total = 0;
        QList<std::pair<qint64, qint64>> items;
    };

    static QString username() { return QStringLiteral("collector"); }
    static QString pagesPath() { return QStringLiteral("/users/collector/collection/folders/0/releases"); }

    static QByteArray pageBody(qint64 page, const Page &content)
    {
        QByteArray items;
        for (const auto &[instance, release] : content.items) {
            if (!items.isEmpty())
                items += ',';
            items += "{\"id\":" + QByteArray::number(release) + ",\"instance_id\":" + QByteArray::number(instance)
                + ",\"basic_information\":{\"id\":" + QByteArray::number(release) + ",\"title\":\"Record "
                + QByteArray::number(release) + "\",\"artists\":[],\"formats\":[],\"labels\":[]}}";
        }
        return "{\"pagination\":{\"page\":" + QByteArray::number(page) + ",\"pages\":"
            + QByteArray::number(content.pages) + ",\"items\":" + QByteArray::number(content.total)
            + "},\"releases\":[" + items + "]}";
    }

    // `count` pages of three items each (instances 1.., releases 1001..).
    static QList<Page> pages(qint64 count)
    {
        QList<Page> list;
        for (qint64 p = 0; p < count; ++p) {
            Page page { count, count * 3, {} };
            for (qint64 i = 1; i <= 3; ++i)
                page.items.append({ p * 3 + i, 1000 + p * 3 + i });
            list.append(page);
        }
        return list;
    }

    // Page 1 is the route's own reply; pages 2 to 9 are told apart by the
    // digit of their "page" query value (no other query value holds one).
    static void serve(FixtureServer &server, const QList<Page> &pages)
    {
        server.addReply(QStringLiteral("/oauth/identity"), CannedReply::json("{\"username\":\"collector\"}"));
        server.addReply(QStringLiteral("/users/collector/collection/folders"),
            CannedReply::json("{\"folders\":[{\"id\":0,\"name\":\"All\"}]}"));
        server.addReply(QStringLiteral("/users/collector/collection/fields"), CannedReply::json("{\"fields\":[]}"));
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const CannedReply reply = CannedReply::json(pageBody(i + 1, pages.at(i)));
            if (i == 0)
                server.addReply(pagesPath(), reply);
            else
                server.addReplyForQuery(pagesPath(), QString::number(i + 1), reply);
        }
    }

    // The paths asked for, with the page number for page requests.
    static QStringList asked(const FixtureServer &server)
    {
        QStringList paths;
        for (const RecordedRequest &request : server.requests()) {
            const QString page = request.queryValue(QStringLiteral("page"));
            paths.append(page.isEmpty() ? request.path : QStringLiteral("page ") + page);
        }
        return paths;
    }
};

inline DiscogsClient importClient(RemoteHarness &h)
{
    return DiscogsClient(h.transport, Product::userAgent(), QStringLiteral("token"), h.discogsLimiter, h.endpoints);
}

// Runs the loop (moving the virtual clock between requests) until the review
// neither runs nor touches its file.
inline void settle(RemoteHarness &h, const DiscogsImportReview &review)
{
    h.drive([&review] { return !review.running() && !review.saving(); });
}

} // namespace sleevebox::test
