// Writing and reading a library-sized JSON document (20,000 copies) with the
// app's streaming writer and typed reader, beside QJsonDocument on the same
// data. Each benchmark times both and reports the ratio as "qt_over_ours"
// (above 1: ours is faster).
#include "bench_goals.h"
#include "core/values/decimal.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/price_range.h"
#include "core/values/text.h"
#include "core/values/timestamp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// Sets how many records library() builds, and its loop index shapes their values. The last index,
// 19999, gives createdAt 700744962.75, still below the first updatedAt of 710000000, so a copy's
// update time stays later than its creation time. A much larger count would end that.
constexpr int copies = 20000;

// Member order matters: decode(), fromQt() and library() fill this aggregate by position, so a
// reordered or inserted member changes what their braces assign.
struct Track {
    QString position;
    QString title;
    qint64 seconds = 0;

    void encode(JsonWriter &out) const
    {
        out.beginObject();
        out.field("position", position);
        out.field("title", title);
        out.field("durationSeconds", seconds);
        out.endObject();
    }
    // Braced initializers are evaluated left to right, so the three fields are read in the order
    // encode() writes them.
    static Track decode(const JsonObjectReader &in)
    {
        return { in.required<QString>("position"), in.required<QString>("title"),
            in.required<qint64>("durationSeconds") };
    }
};

// Shaped like a stored copy: the same kinds and number of fields.
struct Copy {
    QUuid id;
    Timestamp createdAt, updatedAt;
    QString barcodeOriginal, barcodeNormalized, title, artist, format, label, catalogNumber, country, condition,
        sleeveCondition, location, storageStatus, notes, matrixRunout, editionNotes, vinylColor;
    QStringList tags;
    // An empty optional differs from zero or an empty text. toQt() leaves its key out, and
    // fromQt() asks contains() before it assigns.
    std::optional<qint64> releaseYear;
    std::optional<Decimal> purchasePrice;
    std::optional<QString> purchaseCurrency;
    PriceRange value;
    QList<Track> tracks;

    // The key names are shared with decode() and fromQt(), because the read benchmark hands the
    // bytes written here to both. A key renamed only here would make fromQt() fill in a default
    // without an error. Fields go out in call order, whereas QJsonObject keeps its keys sorted, so
    // the two writers' documents differ in order.
    void encode(JsonWriter &out) const
    {
        out.beginObject();
        out.field("id", id);
        out.field("createdAt", createdAt);
        out.field("updatedAt", updatedAt);
        out.field("barcodeOriginal", barcodeOriginal);
        out.field("barcodeNormalized", barcodeNormalized);
        out.field("title", title);
        out.field("artist", artist);
        out.field("format", format);
        out.field("label", label);
        out.field("catalogNumber", catalogNumber);
        out.field("country", country);
        out.optionalField("releaseYear", releaseYear);
        out.field("condition", condition);
        out.field("sleeveCondition", sleeveCondition);
        out.field("location", location);
        out.field("storageStatus", storageStatus);
        out.field("tags", tags);
        out.field("notes", notes);
        out.optionalField("purchasePrice", purchasePrice);
        out.optionalField("purchaseCurrency", purchaseCurrency);
        // The name goes out first and the range then writes its own value, so nothing may be
        // written between these two calls.
        out.key("value");
        value.encode(out);
        out.field("matrixRunout", matrixRunout);
        out.field("editionNotes", editionNotes);
        out.field("vinylColor", vinylColor);
        // Copy holds its tracks directly, but the document nests them under "music". The extra
        // object is opened and closed by hand here, and decode() steps through it with
        // object("music").
        out.key("music");
        out.beginObject();
        out.field("tracks", tracks);
        out.endObject();
        // Copy has no members for these two lists. Empty ones are written so that the keys are
        // still in the document, and the element type has no effect on an empty list.
        out.field("photos", QList<qint64>());
        out.field("listeningLog", QList<qint64>());
        out.endObject();
    }

    static Copy decode(const JsonObjectReader &in)
    {
        Copy c;
        c.id = in.required<QUuid>("id");
        c.createdAt = in.required<Timestamp>("createdAt");
        c.updatedAt = in.required<Timestamp>("updatedAt");
        c.barcodeOriginal = in.required<QString>("barcodeOriginal");
        c.barcodeNormalized = in.required<QString>("barcodeNormalized");
        c.title = in.required<QString>("title");
        c.artist = in.required<QString>("artist");
        c.format = in.required<QString>("format");
        c.label = in.required<QString>("label");
        c.catalogNumber = in.required<QString>("catalogNumber");
        c.country = in.required<QString>("country");
        c.releaseYear = in.optional<qint64>("releaseYear");
        c.condition = in.required<QString>("condition");
        c.sleeveCondition = in.required<QString>("sleeveCondition");
        c.location = in.required<QString>("location");
        // The second argument is the fallback. encode() writes this key for each copy, so the
        // benchmark's own document does not depend on it.
        c.storageStatus = in.value<QString>("storageStatus", u"Active"_s);
        c.tags = in.value<QStringList>("tags", {});
        c.notes = in.required<QString>("notes");
        c.purchasePrice = in.optional<Decimal>("purchasePrice");
        c.purchaseCurrency = in.optional<QString>("purchaseCurrency");
        c.value = in.required<PriceRange>("value");
        c.matrixRunout = in.value<QString>("matrixRunout", QString());
        c.editionNotes = in.value<QString>("editionNotes", QString());
        c.vinylColor = in.value<QString>("vinylColor", QString());
        c.tracks = in.object("music").value<QList<Track>>("tracks", {});
        // The results are dropped because Copy has nowhere to keep them. The calls still make the
        // typed reader look up both keys, and that work counts in its time.
        in.value<QList<qint64>>("photos", {});
        in.value<QList<qint64>>("listeningLog", {});
        return c;
    }

    // Builds the record as a tree in memory, which writeQt() then serializes. Its keys have to
    // follow encode() for the two writers to be compared on the same data.
    QJsonObject toQt() const
    {
        QJsonObject o;
        o.insert(u"id"_s, Text::uuidString(id));
        o.insert(u"createdAt"_s, createdAt.secondsSinceReferenceDate());
        o.insert(u"updatedAt"_s, updatedAt.secondsSinceReferenceDate());
        o.insert(u"barcodeOriginal"_s, barcodeOriginal);
        o.insert(u"barcodeNormalized"_s, barcodeNormalized);
        o.insert(u"title"_s, title);
        o.insert(u"artist"_s, artist);
        o.insert(u"format"_s, format);
        o.insert(u"label"_s, label);
        o.insert(u"catalogNumber"_s, catalogNumber);
        o.insert(u"country"_s, country);
        if (releaseYear)
            o.insert(u"releaseYear"_s, *releaseYear);
        o.insert(u"condition"_s, condition);
        o.insert(u"sleeveCondition"_s, sleeveCondition);
        o.insert(u"location"_s, location);
        o.insert(u"storageStatus"_s, storageStatus);
        o.insert(u"tags"_s, QJsonArray::fromStringList(tags));
        o.insert(u"notes"_s, notes);
        if (purchasePrice)
            o.insert(u"purchasePrice"_s, purchasePrice->toDouble());
        if (purchaseCurrency)
            o.insert(u"purchaseCurrency"_s, *purchaseCurrency);
        QJsonObject v;
        v.insert(u"currency"_s, value.currency);
        if (value.low)
            v.insert(u"low"_s, value.low->toDouble());
        if (value.median)
            v.insert(u"median"_s, value.median->toDouble());
        if (value.high)
            v.insert(u"high"_s, value.high->toDouble());
        // The text is fixed and does not come from value.source. That matches the data because
        // library() gives each range LookupSource::discogs, and fromQt() likewise sets the source
        // without reading this key. Test data with another source would need both places changed.
        v.insert(u"source"_s, u"Discogs"_s);
        if (value.checkedAt)
            v.insert(u"checkedAt"_s, value.checkedAt->secondsSinceReferenceDate());
        o.insert(u"value"_s, v);
        o.insert(u"matrixRunout"_s, matrixRunout);
        o.insert(u"editionNotes"_s, editionNotes);
        o.insert(u"vinylColor"_s, vinylColor);
        QJsonArray trackArray;
        for (const Track &t : tracks)
            trackArray.append(QJsonObject {
                { u"position"_s, t.position }, { u"title"_s, t.title }, { u"durationSeconds"_s, t.seconds } });
        o.insert(u"music"_s, QJsonObject { { u"tracks"_s, trackArray } });
        o.insert(u"photos"_s, QJsonArray());
        o.insert(u"listeningLog"_s, QJsonArray());
        return o;
    }

    static Copy fromQt(const QJsonObject &o)
    {
        Copy c;
        // The result is dereferenced directly, so the id has to be a text that parses. The ids in
        // this benchmark come from QUuid::createUuid().
        c.id = *Text::parseUuid(o.value(u"id"_s).toString());
        c.createdAt = Timestamp(o.value(u"createdAt"_s).toDouble());
        c.updatedAt = Timestamp(o.value(u"updatedAt"_s).toDouble());
        c.barcodeOriginal = o.value(u"barcodeOriginal"_s).toString();
        c.barcodeNormalized = o.value(u"barcodeNormalized"_s).toString();
        c.title = o.value(u"title"_s).toString();
        c.artist = o.value(u"artist"_s).toString();
        c.format = o.value(u"format"_s).toString();
        c.label = o.value(u"label"_s).toString();
        c.catalogNumber = o.value(u"catalogNumber"_s).toString();
        c.country = o.value(u"country"_s).toString();
        // toInteger() gives 0 for a missing key, so without this test a copy with no release year
        // would come back with year 0 instead of an empty optional. The price fields below are
        // tested for the same reason.
        if (o.contains(u"releaseYear"_s))
            c.releaseYear = o.value(u"releaseYear"_s).toInteger();
        c.condition = o.value(u"condition"_s).toString();
        c.sleeveCondition = o.value(u"sleeveCondition"_s).toString();
        c.location = o.value(u"location"_s).toString();
        c.storageStatus = o.value(u"storageStatus"_s).toString();
        for (const QJsonValue &tag : o.value(u"tags"_s).toArray())
            c.tags.append(tag.toString());
        c.notes = o.value(u"notes"_s).toString();
        if (o.contains(u"purchasePrice"_s))
            c.purchasePrice = Decimal::fromDouble(o.value(u"purchasePrice"_s).toDouble());
        if (o.contains(u"purchaseCurrency"_s))
            c.purchaseCurrency = o.value(u"purchaseCurrency"_s).toString();
        const QJsonObject v = o.value(u"value"_s).toObject();
        c.value.currency = v.value(u"currency"_s).toString();
        if (v.contains(u"low"_s))
            c.value.low = Decimal::fromDouble(v.value(u"low"_s).toDouble());
        if (v.contains(u"median"_s))
            c.value.median = Decimal::fromDouble(v.value(u"median"_s).toDouble());
        if (v.contains(u"high"_s))
            c.value.high = Decimal::fromDouble(v.value(u"high"_s).toDouble());
        c.value.source = LookupSource::discogs;
        if (v.contains(u"checkedAt"_s))
            c.value.checkedAt = Timestamp(v.value(u"checkedAt"_s).toDouble());
        c.matrixRunout = o.value(u"matrixRunout"_s).toString();
        c.editionNotes = o.value(u"editionNotes"_s).toString();
        c.vinylColor = o.value(u"vinylColor"_s).toString();
        // A missing "music" or "tracks" key turns into an empty object or array along this chain,
        // so the loop then adds no tracks.
        for (const QJsonValue &t : o.value(u"music"_s).toObject().value(u"tracks"_s).toArray()) {
            const QJsonObject track = t.toObject();
            c.tracks.append({ track.value(u"position"_s).toString(), track.value(u"title"_s).toString(),
                track.value(u"durationSeconds"_s).toInteger() });
        }
        return c;
    }
};

// The list is built once, on the first call, and lives until the program ends, so the returned
// reference stays valid. Both benchmarks call this before their timed loops, which keeps the
// building out of the results. Ids are random and differ between runs, while the other fields
// depend only on the index.
const QList<Copy> &library()
{
    static const QList<Copy> copiesList = [] {
        QList<Copy> list;
        list.reserve(copies);
        for (int i = 0; i < copies; ++i) {
            Copy c;
            c.id = QUuid::createUuid();
            c.createdAt = Timestamp(700000000.0 + i * 37.25);
            c.updatedAt = Timestamp(710000000.0 + i * 11.5);
            c.barcodeOriginal = u"0 74643 8112%1 3"_s.arg(i % 10);
            c.barcodeNormalized = u"07464381122%1"_s.arg(i % 10);
            c.title = u"Album Title Number %1 (Remastered)"_s.arg(i);
            // Every third copy gets an artist with a non-ASCII letter, so both writers and readers
            // also handle multi-byte UTF-8. Index 3 gives that name, and index 701 gives "Artist
            // 1".
            c.artist = i % 3 ? u"Artist %1"_s.arg(i % 700) : u"Motörhead / Sons"_s;
            c.format = u"Vinyl"_s;
            c.label = u"Label %1"_s.arg(i % 90);
            c.catalogNumber = u"CAT-%1"_s.arg(i);
            c.country = u"DE"_s;
            // Years run from 1960 to 2019 and then repeat: index 59 gives 2019 and index 60 gives
            // 1960 again.
            c.releaseYear = 1960 + i % 60;
            c.condition = u"Near Mint"_s;
            c.sleeveCondition = u"Very Good+"_s;
            c.location = u"Shelf %1"_s.arg(i % 12);
            c.storageStatus = u"Active"_s;
            c.tags = { u"Rock"_s, u"Live"_s };
            // One copy in five has a note, and its quotation marks must be escaped in JSON. The
            // others have an empty one.
            c.notes = i % 5 ? QString() : u"Bought at a fair, slight \"ring wear\"."_s;
            // The price is made from text, so it doesn't pass through a double. Index 42 gives 5 +
            // 2, so "7.99", and the prices range from 5.99 to 44.99.
            c.purchasePrice = *Decimal::fromString(QString(QString::number(5 + i % 40) + u".99"_s));
            c.purchaseCurrency = u"EUR"_s;
            c.value = PriceRange { u"EUR"_s, *Decimal::fromString(u"4.5"), *Decimal::fromString(u"12.75"),
                *Decimal::fromString(u"30"), LookupSource::discogs, Timestamp(720000000.0 + i) };
            // Eight tracks per copy make 160,000 in the document. They run from "A1" with 180
            // seconds to "A8" with 180 + 7 * 7 = 229.
            for (int t = 0; t < 8; ++t)
                c.tracks.append({ u"A%1"_s.arg(t + 1), u"Track %1 of album %2"_s.arg(t + 1).arg(i), 180 + t * 7 });
            list.append(std::move(c));
        }
        return list;
    }();
    return copiesList;
}

QByteArray writeOurs(const QList<Copy> &copiesList)
{
    JsonWriter out;
    out.beginObject();
    out.field("formatVersion", 19);
    out.field("records", copiesList);
    out.endObject();
    return out.takeBytes();
}

// Turning the copies into a QJsonArray is part of the measured work, as the streaming writer also
// starts from the plain structs. Compact leaves out indentation and line breaks.
QByteArray writeQt(const QList<Copy> &copiesList)
{
    QJsonArray records;
    for (const Copy &c : copiesList)
        records.append(c.toQt());
    QJsonObject root;
    root.insert(u"formatVersion"_s, 19);
    root.insert(u"records"_s, records);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Only "records" is asked for, so formatVersion plays no part in either reader. The list is moved
// out of the result.
QList<Copy> readOurs(const QByteArray &bytes)
{
    auto result = decodeJsonWith(
        bytes, [](const JsonValueReader &root) { return root.toObject().required<QList<Copy>>("records"); });
    return std::move(result).value();
}

// Goes on from the parsed tree to Copy values, so both readers end with the same type. Bytes that
// don't parse give an empty document and so an empty list, not an error.
QList<Copy> readQt(const QByteArray &bytes)
{
    QList<Copy> result;
    const QJsonArray records = QJsonDocument::fromJson(bytes).object().value(u"records"_s).toArray();
    result.reserve(records.size());
    for (const QJsonValue &record : records)
        result.append(Copy::fromQt(record.toObject()));
    return result;
}

// Uses the steady clock, which clock adjustments don't move. Temporaries made inside `work` are
// destroyed before it returns, so freeing a result counts as part of its time.
template <class F> double seconds(F &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes total seconds over all iterations. kAvgIterations divides by their number: 0.5 s over 5
// iterations shows as 100 ms. The ratio needs no such division because both totals cover the same
// iterations, so 0.9 s against 0.3 s gives 3.
void reportRatio(benchmark::State &state, double ours, double qt)
{
    state.counters["ours_ms"] = benchmark::Counter(ours * 1000, benchmark::Counter::kAvgIterations);
    state.counters["qjson_ms"] = benchmark::Counter(qt * 1000, benchmark::Counter::kAvgIterations);
    state.counters["qt_over_ours"] = qt / ours;
}

void BM_WriteLibrary(benchmark::State &state)
{
    const QList<Copy> &copiesList = library();
    double ours = 0, qt = 0;
    qsizetype size = 0;
    for (auto _ : state) {
        // Keeping the size uses the result of the write and supplies the "bytes" counter below.
        // The Qt writer runs in the same iteration, so slower or faster spells of the machine tend
        // to affect both sides.
        const double ourTime = seconds([&] { size = writeOurs(copiesList).size(); });
        qt += seconds([&] { benchmark::DoNotOptimize(writeQt(copiesList)); });
        ours += ourTime;
        // Only our own time is reported as the benchmark's time. The Qt time appears just in the
        // counters.
        state.SetIterationTime(ourTime);
    }
    reportRatio(state, ours, qt);
    state.counters["bytes"] = double(size);
}

void BM_ReadLibrary(benchmark::State &state)
{
    // Both readers get the same bytes, written once before the loop, so differences between the
    // two writers' output cannot affect this comparison.
    const QByteArray bytes = writeOurs(library());
    double ours = 0, qt = 0;
    for (auto _ : state) {
        const double ourTime = seconds([&] { benchmark::DoNotOptimize(readOurs(bytes)); });
        qt += seconds([&] { benchmark::DoNotOptimize(readQt(bytes)); });
        ours += ourTime;
        state.SetIterationTime(ourTime);
    }
    reportRatio(state, ours, qt);
}

// UseManualTime() makes the library take the times passed to SetIterationTime(). The fixed count
// also bounds the Qt runs, which that time leaves out.
BENCHMARK(BM_WriteLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// The BENCHMARK lines register themselves during static initialization, so both are known before
// main() starts.
int main(int argc, char **argv)
{
    return sleevebox::bench::runBenchmarks(argc, argv);
}
