#include "core/remote/remote_decoding.h"

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

QByteArray denseArray(qsizetype values)
{
    QByteArray body = "[";
    for (qsizetype i = 0; i < values; ++i)
        body += i ? ",0" : "0";
    return body + "]";
}

} // namespace

// Replies are parsed under the node budget of the library files: dense input,
// two bytes a value, is refused before its tree grows to twelve times its size.
TEST(RemoteDecoding, RepliesKeepTheNodeBudget)
{
    const struct {
        const char *name;
        QByteArray body;
        bool decodes;
    } cases[] = {
        { "small dense list", denseArray(4000), true },
        { "large dense list", denseArray(1'000'000), false },
        { "large list of objects", "[" + QByteArray("{\"title\":\"Example Album\"},").repeated(40'000) + "{}]", true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = decodeReply(
            c.body, QStringLiteral("Discogs"), [](const JsonValueReader &root) { return root.toArray().size(); });
        EXPECT_EQ(bool(result), c.decodes);
        if (!result) {
            EXPECT_TRUE(result.error().message().startsWith(QStringLiteral("Discogs returned data that could not be read")))
                << result.error().message().toStdString();
        }
    }
}
