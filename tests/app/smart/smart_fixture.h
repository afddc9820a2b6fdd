/*
 * Builds a running app model with a committed library and two rule-based collections, so that
 * tests of smart collections need no setup of their own. Copies go by number: the same number
 * leads to a copy through samples::uuid(n), both when a drag payload is built and when a record is
 * looked up. The lookups query the model afresh on each call, so they show its current state and
 * not the one set up here. Saving waits for its callback, whereas startOtherChange() returns at
 * once.
 */
#pragma once

#include "app/smart/smart_collection_actions.h"
#include "app/model/undo_manager.h"
#include "app/model/app_model_edits_support.h"
#include "support/manual_clock.h"

#include <QStringList>

namespace sleevebox::test {

inline RecordItem smartCopy(int n, MediaFormat format, const QStringList &tags = {}, const QString &barcode = QString())
{
    RecordItem record = makeRecord(n, QStringLiteral("Title %1").arg(n), QStringLiteral("Artist %1").arg(n));
    record.setFormat(format);
    record.setTags(tags);
    // A release of its own unless told otherwise.
    const QString code = barcode.isEmpty() ? QStringLiteral("9%1").arg(n, 11, 10, QLatin1Char('0')) : barcode;
    // Both barcode fields get the same code. With none given, copy 3 gets 900000000003: a 9, then
    // the number padded to eleven digits.
    record.setBarcodeOriginal(code);
    record.setBarcodeNormalized(code);
    return record;
}

inline SmartCollectionQuery ruleOf(
    CollectionFormatFilter format, const QStringList &tags, CollectionCopyFilter copies = CollectionCopyFilter::all)
{
    return SmartCollectionQuery(QString(), format, CollectionValueFilter::all, copies, CollectionCoverFilter::all,
        QString(), tags, CollectionSort::artist, true);
}

// A saved library of six copies and the collections "Favorites" (tag
// "Favorite") and "CD Jazz" (CDs tagged "Jazz").
struct SmartFixture {
    // Declared before h and so destroyed after it, because the harness keeps a pointer to this
    // clock.
    ManualClock clock { QDateTime(QDate(2026, 5, 4), QTime(10, 0), QTimeZone::utc()) };
    ModelHarness h;
    SmartCollection favorites { samples::uuid(900), QStringLiteral("Favorites"),
        ruleOf(CollectionFormatFilter::all, { QStringLiteral("Favorite") }) };
    SmartCollection cdJazz { samples::uuid(901), QStringLiteral("CD Jazz"),
        ruleOf(CollectionFormatFilter::cd, { QStringLiteral("Jazz") }) };
    // Outcome of the commit in the constructor. A test should check it before relying on the
    // library.
    bool ok = false;

    SmartFixture()
    {
        // Set before start(), so that the harness already has the fixed time when it starts up.
        h.clock = &clock;
        h.start();
        LibraryDocument document = h.model->libraryDocument();
        // Copy 3 carries "jazz" in lower case while the CD Jazz rule names "Jazz". Copies 2 and 4
        // are CDs without tags.
        document.setRecords({ smartCopy(1, MediaFormat::vinyl), smartCopy(2, MediaFormat::cd),
            smartCopy(3, MediaFormat::cd, { QStringLiteral("jazz") }), smartCopy(4, MediaFormat::cd),
            smartCopy(5, MediaFormat::cassette, { QStringLiteral("Favorite") }), smartCopy(6, MediaFormat::vinyl) });
        document.setSmartCollections({ favorites, cdJazz });
        ok = commit(h, document);
    }

    AppModel &model() { return *h.model; }
    BrowseState &browse() { return h.model->browse(); }
    SmartCollectionActions &actions() { return h.model->smartCollectionActions(); }

    // Turns the callback into a return value. "refused" is also the answer when no result arrived,
    // so it does not prove that the callback ran.
    SmartCollectionActions::SaveResult save(const QString &name, const std::optional<QUuid> &renaming = std::nullopt)
    {
        std::optional<SmartCollectionActions::SaveResult> result;
        actions().saveSmartCollection(name, renaming, [&](SmartCollectionActions::SaveResult r, const ChangeOutcome &) { result = r; });
        spinUntil([&] { return result.has_value(); });
        h.waitForChange();
        return result.value_or(SmartCollectionActions::SaveResult::refused);
    }
    RecordDragPayload payload(const QList<int> &copies) const
    {
        RecordDragPayload p { h.model->recordDragSessionID(), {} };
        for (int n : copies)
            p.recordIDs.append(samples::uuid(n));
        return p;
    }
    // Gives a default-constructed record when no copy has that number.
    RecordItem record(int n) const
    {
        for (const RecordItem &r : h.model->records()) {
            if (r.id() == samples::uuid(n))
                return r;
        }
        return {};
    }
    QStringList names() const
    {
        QStringList result;
        for (const SmartCollection &c : h.model->smartCollections())
            result.append(c.name);
        return result;
    }
    std::optional<SmartCollection> collection(const QUuid &id) const
    {
        for (const SmartCollection &c : h.model->smartCollections()) {
            if (c.id == id)
                return c;
        }
        return std::nullopt;
    }
    // Starts an unrelated change and leaves it running.
    void startOtherChange()
    {
        LibraryDocument other = h.model->libraryDocument();
        other.setSavedLocations({ QStringLiteral("Office") });
        h.model->prepareRecordChange(other, QStringLiteral("Other"), false, {});
    }
};

} // namespace sleevebox::test
