#pragma once

#include "core/base/json_node_budget.h"
#include "core/values/coding_error.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sleevebox {

// A parsed JSON document that keeps every number as the text it was written
// with, so decimals read back with exactly their own digits (QJsonDocument
// turns them into doubles first) and 64-bit integers never pass through a
// double. The parser is strict RFC 8259: no comments, no trailing commas, no
// leading zeros, no control characters or invalid UTF-8 inside strings, no
// unpaired surrogate escapes; a leading UTF-8 byte order mark is skipped.
// Where a key repeats in one object the last one counts.
//
// Values are read through JsonValueReader and friends (json_reader.h), which
// refer into the tree: keep the tree alive while readers of it are in use.
class JsonTree {
public:
    enum class Type : quint8 { null, boolean, number, string, array, object };

    // Deeper nesting is refused (no legitimate file comes near it).
    static constexpr int maximumDepth = 512;

    // A tree holding a single null.
    JsonTree();

    // Syntax errors give a dataCorrupted error "The given data was not valid
    // JSON." whose underlying description names the byte offset and the fault.
    // More than `maximumNodes` values (keys count too) is refused the same way,
    // before the tree grows past them: a node costs about 24 bytes while
    // parsing, so dense input ("[0,0,...]", two bytes a value) would otherwise
    // cost twelve times its size.
    static CodingResult<JsonTree> parse(const QByteArray &bytes, qsizetype maximumNodes = unlimitedNodes);
    static constexpr qsizetype unlimitedNodes = -1;
    // parse() that keeps only the outer levels of large lists: an object or
    // array that is an element of an array at the first two levels (the
    // library's lists, or a bare list at the top) is checked exactly as
    // parse() checks it and counts against the budget, but is kept as its span
    // of bytes and parsed again when read, so a big file's whole tree never
    // exists at once. The same input fails the same way as with parse().
    // `listDepth` moves the deferred lists deeper (the root is 1): 4 for a
    // library document nested two objects down.
    static CodingResult<JsonTree> parseDeferring(
        const QByteArray &bytes, qsizetype maximumNodes = unlimitedNodes, int listDepth = 2);
    // Bytes that arrive in pieces (a file read as it is parsed), so that list
    // elements can be used and their bytes given back before the rest is read.
    struct Pieces {
        // Where the bytes are put, in order; it never moves.
        const char *data = nullptr;
        // Makes the bytes before `wanted` readable at `data` (fewer only at the
        // end of the input) and gives how many are.
        std::function<qsizetype(qsizetype wanted)> fill;
        // Told of each element that parseDeferring() keeps as bytes, once they
        // are checked, of a list that is the root or a member of an object
        // (`key`, the list's key there; empty for the root). The tree is still growing: only the
        // element's bytes may be used, until they are handed back.
        std::function<void(QByteArrayView key, quint32 list, quint32 position, QByteArrayView element)> element;
    };
    // parseDeferring() of bytes that arrive in pieces; the same input fails the
    // same way. The tree refers to `pieces.data`, which must outlive it.
    static CodingResult<JsonTree> parseDeferring(const Pieces &pieces, qsizetype maximumNodes, int listDepth = 2);
    // One element's bytes (as Pieces::element gives them) as a tree of its own,
    // whose coding paths start at the element. Refers to `bytes`.
    static CodingResult<JsonTree> parseElement(QByteArrayView bytes);
    // A budget that no library file the app writes reaches (even copies with
    // every field empty take eight bytes a value) and that bounds the tree of
    // any other file of this size to about four times its bytes.
    static qsizetype nodeBudget(qsizetype bytes) { return jsonNodeBudget(bytes); }
    qsizetype nodeCount() const;
    // The values (keys too) a parse of pieces counted against its budget, kept or not.
    qsizetype valueCount() const;

    // Node access, used by the readers. Node 0 is the root.
    using Index = quint32;
    Type type(Index node) const;
    bool boolValue(Index node) const;
    // The number exactly as written.
    QByteArrayView numberText(Index node) const;
    // Whether the number was written without fraction and exponent.
    bool isIntegerText(Index node) const;
    // Strings are kept as UTF-8 with escapes already resolved.
    QByteArrayView stringUtf8(Index node) const;
    QString string(Index node) const;
    // Elements of an array, members of an object (none for a deferred one).
    quint32 childCount(Index node) const;
    // An element that parseDeferring() kept as bytes, and its own tree, whose
    // coding paths continue this one's. JsonArrayReader::get() reads through it.
    bool isDeferred(Index node) const;
    JsonTree expanded(Index node) const;
    // The bytes a deferred element was kept as.
    QByteArrayView deferredBytes(Index node) const;
    Index element(Index array, quint32 position) const;
    Index memberKey(Index object, quint32 position) const;
    Index memberValue(Index object, quint32 position) const;
    // The value of the last member with this key, or nothing.
    std::optional<Index> findMember(Index object, QAnyStringView key) const;

    // "records[3].title"; with a key, the path of that key below the node.
    QString codingPath(Index node) const;
    QString codingPath(Index node, QAnyStringView key) const;

    // Opaque storage, defined where the parser lives.
    struct Data;

private:
    explicit JsonTree(std::shared_ptr<const Data> data);
    static CodingResult<JsonTree> parse(const QByteArray &bytes, qsizetype maximumNodes, int deferredDepth);
    std::shared_ptr<const Data> d;
};

} // namespace sleevebox
