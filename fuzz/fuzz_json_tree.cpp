// The JSON token tree under every reader of files and replies.
#include "core/values/json_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void visit(const JsonTree &tree, JsonTree::Index node, int &pathsLeft)
{
    const JsonValueReader value(&tree, node);
    // A few coding paths only: each walks its parent's members.
    if (pathsLeft > 0) {
        --pathsLeft;
        (void)value.codingPath();
    }
    switch (tree.type(node)) {
    case JsonTree::Type::string: {
        // Every character survives, a leading byte order mark included.
        const QByteArrayView utf8 = tree.stringUtf8(node);
        check(tree.string(node).toUtf8() == utf8);
        try {
            (void)value.toTimestamp();
        } catch (const CodingError &) {
        }
        break;
    }
    case JsonTree::Type::number:
        (void)value.wholeNumber();
        for (auto read : { +[](const JsonValueReader &v) { (void)v.toDouble(); },
                 +[](const JsonValueReader &v) { (void)v.toDecimal(); },
                 +[](const JsonValueReader &v) { (void)v.toTimestamp(); },
                 +[](const JsonValueReader &v) { (void)v.toInt(); } }) {
            try {
                read(value);
            } catch (const CodingError &) {
            }
        }
        break;
    case JsonTree::Type::array:
        for (quint32 i = 0; i < tree.childCount(node); ++i)
            visit(tree, tree.element(node, i), pathsLeft);
        break;
    case JsonTree::Type::object:
        for (quint32 i = 0; i < tree.childCount(node); ++i) {
            const JsonTree::Index key = tree.memberKey(node, i);
            // The last member of a key is the one found.
            const auto found = tree.findMember(node, tree.string(key));
            check(found.has_value());
            visit(tree, tree.memberValue(node, i), pathsLeft);
        }
        break;
    case JsonTree::Type::null:
    case JsonTree::Type::boolean:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto tree = JsonTree::parse(bytes);
    // Keeping list elements as bytes refuses exactly what a whole parse refuses.
    const auto deferring = JsonTree::parseDeferring(bytes);
    check(deferring.ok() == tree.ok());
    // Bytes that arrive in pieces, ending anywhere, parse the same; the
    // elements told of are whole and were given.
    qsizetype filled = 0;
    const qsizetype piece = 1 + qsizetype(size % 7);
    JsonTree::Pieces pieces;
    pieces.data = bytes.constData();
    pieces.fill = [&](qsizetype wanted) {
        while (filled < wanted && filled < bytes.size())
            filled = std::min(bytes.size(), filled + piece);
        return filled;
    };
    pieces.element = [&](QByteArrayView, quint32, quint32, QByteArrayView element) {
        check(element.data() + element.size() <= bytes.constData() + filled);
        check(JsonTree::parseElement(element).ok());
    };
    const auto inPieces = JsonTree::parseDeferring(pieces, JsonTree::unlimitedNodes);
    check(inPieces.ok() == tree.ok());
    if (!tree) {
        check(deferring.error().underlyingDescription() == tree.error().underlyingDescription());
        check(inPieces.error().underlyingDescription() == tree.error().underlyingDescription());
        return 0;
    }
    check(inPieces.value().nodeCount() == deferring.value().nodeCount());
    int pathsLeft = 16;
    visit(tree.value(), 0, pathsLeft);
    return 0;
}
