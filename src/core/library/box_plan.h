#pragma once

#include "core/base/result.h"
#include "core/model/record_item.h"
#include "core/query/collection_vocabularies.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

namespace sleevebox {

class CollectionSortCache;

// The plan's only refusal: an option out of range, duplicate copy ids, or a box
// number past the last one.
enum class BoxPlanError {
    invalidOptions,
};

// The user text.
QString errorMessage(BoxPlanError error);

// How a plan packs: copies per box, the box name prefix, the first box number,
// whether each format gets boxes of its own, and the order inside the boxes.
struct BoxPlanOptions {
    static constexpr qint64 minimumCapacity = 1;
    static constexpr qint64 maximumCapacity = 500;
    static constexpr qsizetype maximumPrefixLength = 60;
    static constexpr qint64 minimumBoxNumber = 1;
    static constexpr qint64 maximumBoxNumber = 99999;

    qint64 capacity = minimumCapacity;
    QString prefix;
    qint64 firstNumber = minimumBoxNumber;
    bool separateFormats = false;
    CollectionSort sort = CollectionSort::artist;
    bool ascending = true;

    friend bool operator==(const BoxPlanOptions &, const BoxPlanOptions &) = default;
};

// One numbered box of a plan.
struct PackingBox {
    qint64 id = 0; // the box number, unique within a plan
    QString name; // the trimmed prefix, a space, the number
    QList<RecordItem> records; // packing order; never empty in a plan
    qint64 firstPosition = 1; // of the first copy, counted over the whole plan from 1

    // The effective artist sort names of the first and last copy ("Unknown
    // artist" for a blank one), once when equal, else joined by " - ".
    QString artistRange() const;
    // The names of the formats present, in format order, joined by ", ".
    QString formats() const;
    // For the artist and title sorts, the index of each copy whose initial
    // differs from the previous copy's, with that initial; empty otherwise.
    QMap<qsizetype, QString> sectionLetters(CollectionSort sort) const;

    friend bool operator==(const PackingBox &, const PackingBox &) = default;
};

// Copies cut into numbered boxes of a fixed capacity, in the order of a sort.
// Digital copies are never packed.
class BoxPlan {
public:
    // The plan holds the options with the prefix trimmed. No copies, or only
    // digital ones, give a plan without boxes. A sort cache, when given, keeps
    // the sort keys for the next plan.
    static Result<BoxPlan, BoxPlanError> make(
        const QList<RecordItem> &records, const BoxPlanOptions &options, CollectionSortCache *sortCache = nullptr);

    const BoxPlanOptions &options() const { return m_options; }
    const QList<PackingBox> &boxes() const { return m_boxes; }

    // All copies, box after box.
    QList<RecordItem> records() const;
    qint64 count() const;
    qint64 freeSlots() const;

    // The packing list: LF line ends, a tick box per copy, checked for the ids in `packed`.
    QString markdown(const QSet<QUuid> &packed) const;
    // One Markdown line of plain text: line breaks become spaces, and
    // \ ` * _ { } [ ] < > # | get a backslash.
    static QString escape(const QString &text);

    friend bool operator==(const BoxPlan &, const BoxPlan &) = default;

private:
    BoxPlan() = default;

    BoxPlanOptions m_options;
    QList<PackingBox> m_boxes;
};

} // namespace sleevebox
