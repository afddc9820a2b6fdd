/*
 * Draws each choice from a function given by the caller, so repeating its numbers repeats the
 * choices. LibraryEditor changes a document in place: edit() runs step() on a trial copy and keeps
 * it only if validate() finds nothing wrong, so a step need not check the document's rules itself.
 * New ids are either numbered by side, which keeps the sides apart, or taken from a few shared
 * numbers, which lets both sides add or link the same id.
 */
#pragma once

// Random edits of a library, for the merge review's property tests and fuzz
// target: a base made from a realistic library, and local and remote versions
// made from it by edits of every kind the review groups (copies edited,
// removed, added, sold and lent, loans returned, smart collections and boxes
// added and renamed, Discogs links set, phone purchases of one wanted release,
// stock-takes started and finished). Each edit that would leave the document
// invalid is undone, so every version validates.

#include "../../../bench/realistic_library.h"

#include "core/library/box_inventory_check.h"
#include "core/library/library_document.h"
#include "core/library/mobile_mutation_receipt.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"
#include "core/library/sold_record.h"
#include "core/library/wanted_release.h"

#include <functional>

namespace sleevebox::edits {

// A number below the bound (the bound is at least 1).
using Pick = std::function<quint32(quint32 bound)>;

// The first number separates the kinds of id and the second the items within a kind; baseLibrary()
// uses items 0 to 2.
inline QUuid wantedId(int n)
{
    return bench::numberedUuid(30, n);
}

// A realistic library of `copies` copies with three wanted releases.
inline LibraryDocument baseLibrary(int copies)
{
    LibraryDocument document = bench::realisticLibrary(copies);
    // The starter collections get new ids each time: fixed ones keep runs alike.
    QList<SmartCollection> smarts = document.smartCollections();
    for (qsizetype i = 0; i < smarts.size(); ++i)
        smarts[i].id = bench::numberedUuid(29, int(i));
    document.setSmartCollections(smarts);
    QList<WantedRelease> wantlist;
    for (int n = 0; n < 3; ++n) {
        WantedRelease entry;
        entry.id = wantedId(n);
        // Numbers 5000 to 5002 are clear of the 2000 to 2499 and 3000 to 3099 that step() uses for
        // added and bought copies.
        entry.release = bench::realisticRecord(5000 + n);
        entry.currency = QStringLiteral("EUR");
        entry.createdAt = Timestamp(700000000);
        wantlist.append(entry);
    }
    document.setWantlist(wantlist);
    return document;
}

// Keeps one side's source of numbers and its id counter. The counter lives as long as the editor,
// so a later call to edit() goes on with new ids instead of starting again.
class LibraryEditor {
public:
    // `side` keeps the ids one side makes apart from the other's, except for
    // the few both sides may make alike.
    LibraryEditor(Pick pick, int side)
        : m_pick(std::move(pick))
        , m_side(side)
    { }

    // The count is of attempts, not of changes: a step may find nothing to work on, or its result
    // may be dropped.
    void edit(LibraryDocument &document, int count)
    {
        for (int i = 0; i < count; ++i) {
            // Only the document is rolled back by dropping this copy. The id counter and the
            // numbers already drawn move on, so a dropped edit leaves a gap in the ids and the
            // next attempt makes other choices.
            LibraryDocument tried = document;
            step(tried);
            if (!tried.validate())
                document = tried;
        }
    }

private:
    // The remainder keeps the result below the bound even if the function returns more. A bound of
    // zero gives 0 without calling the function, which also avoids a division by zero.
    quint32 pick(quint32 bound) { return bound == 0 ? 0 : m_pick(bound) % bound; }
    // One counter serves all kinds: side 1 gets 100001 first and then 100002, even if the kinds
    // differ. The sides stay apart while each makes fewer than 100000 ids.
    QUuid fresh(quint32 kind) { return bench::numberedUuid(kind, m_side * 100000 + ++m_made); }
    // Whole minutes from 720000000 to 720059940, later than the 700000000 at which the wanted
    // releases were created. Two calls may give the same time.
    Timestamp when() { return Timestamp(720000000 + pick(1000) * 60.0); }
    // The vocabulary must hold at least 40 words. With so few to draw from, both sides can arrive
    // at the same word.
    QString word() { return bench::realistic::vocabulary().at(pick(40)); }

    template <class T> qsizetype index(const QList<T> &list)
    {
        // An empty list gives -1 without drawing a number, so callers must test the index before
        // using it.
        return list.isEmpty() ? qsizetype(-1) : qsizetype(pick(quint32(list.size())));
    }

    // Makes one edit of the kind drawn. Lists are copied out, changed and set back, so a case that
    // finds nothing to edit leaves the document as it was.
    void step(LibraryDocument &d)
    {
        QList<RecordItem> records = d.records();
        // Drawn before the kind of edit, even for kinds that do not use it. It is -1 when the
        // library has no copies.
        const qsizetype at = index(records);
        switch (pick(18)) {
        case 0:
            if (at >= 0) {
                records[at].setNotes(word());
                d.setRecords(records);
            }
            break;
        case 1:
            if (at >= 0) {
                // One of only four shelves, A to D, so the two sides can make the same change as
                // well as different ones.
                records[at].setLocation(QStringLiteral("Shelf ") + QChar(u'A' + pick(4)));
                d.setRecords(records);
            }
            break;
        case 2:
            if (at >= 0) {
                records[at].setTitle(word());
                d.setRecords(records);
            }
            break;
        case 3:
            if (at >= 0) {
                const QUuid id = records.takeAt(at).id();
                d.setRecords(records);
                QList<RecordLoan> loans = d.loans();
                // Open loans go with the removed copy, while loans already returned stay.
                loans.removeIf([&](const RecordLoan &loan) { return loan.recordID == id && !loan.returnedAt; });
                d.setLoans(loans);
            }
            break;
        case 4: {
            RecordItem added = bench::realisticRecord(int(2000 + pick(500)));
            // A draw of 0 out of four takes one of three shared ids, so both sides may add a copy
            // under the same id, possibly with different contents. Otherwise the id belongs to
            // this side alone.
            added.setId(pick(4) == 0 ? bench::numberedUuid(40, int(pick(3))) : fresh(41));
            records.append(added);
            d.setRecords(records);
            break;
        }
        case 5:
            if (at >= 0) {
                SoldRecord sale;
                sale.record = records.takeAt(at);
                // A whole price from 5 to 24, with fees fixed at 1.
                sale.price = Decimal::fromString(QString::number(5 + pick(20))).value();
                sale.fees = Decimal::fromString(QStringLiteral("1")).value();
                sale.currency = QStringLiteral("EUR");
                sale.soldAt = when();
                sale.channel = word();
                QList<RecordLoan> loans = d.loans();
                // As with a removal, only the open loans of the sold copy are dropped.
                loans.removeIf([&](const RecordLoan &loan) { return loan.recordID == sale.id() && !loan.returnedAt; });
                QList<SoldRecord> sales = d.sales();
                sales.append(sale);
                d.setRecords(records);
                d.setSales(sales);
                d.setLoans(loans);
            }
            break;
        case 6:
            if (at >= 0) {
                QList<RecordLoan> loans = d.loans();
                // Nothing here looks for an open loan of the same copy; whether a second one may
                // stand is left to validate() in edit().
                loans.append(RecordLoan(fresh(42), records[at], word(), when(), std::nullopt, std::nullopt, QString()));
                d.setLoans(loans);
            }
            break;
        case 7: {
            QList<RecordLoan> loans = d.loans();
            const qsizetype loan = index(loans);
            if (loan >= 0) {
                // One draw in two returns the loan an hour after it was lent, replacing any
                // earlier return time; the other changes its notes.
                if (pick(2))
                    loans[loan].returnedAt = Timestamp(loans[loan].loanedAt.secondsSinceReferenceDate() + 3600);
                else
                    loans[loan].notes = word();
                d.setLoans(loans);
            }
            break;
        }
        case 8: {
            // Pairs that differ only in case, a trailing space or an accent exercise the
            // comparison of names as well as that of ids.
            static const QStringList names
                = { QStringLiteral("Vinyl"), QStringLiteral("vinyl "), QStringLiteral("Jazz"), QStringLiteral("jazz"),
                      QStringLiteral("\u00C9lectro"), QStringLiteral("electro") };
            QList<SmartCollection> smarts = d.smartCollections();
            SmartCollection added;
            // One draw in three uses one of two ids that both sides can make, so the same id may
            // come with different names.
            added.id = pick(3) == 0 ? bench::numberedUuid(43, int(pick(2))) : fresh(44);
            added.name = names.at(pick(quint32(names.size())));
            smarts.append(added);
            d.setSmartCollections(smarts);
            break;
        }
        case 9: {
            QList<SmartCollection> smarts = d.smartCollections();
            const qsizetype smart = index(smarts);
            if (smart >= 0) {
                smarts[smart].name = word();
                d.setSmartCollections(smarts);
            }
            break;
        }
        case 10: {
            static const QStringList names = { QStringLiteral("Crate"), QStringLiteral("crate "),
                QStringLiteral("Shelf A"), QStringLiteral("shelf a") };
            QList<SavedBox> boxes = d.savedBoxes();
            SavedBox added;
            added.id = pick(3) == 0 ? bench::numberedUuid(45, int(pick(2))) : fresh(46);
            added.name = names.at(pick(quint32(names.size())));
            added.capacity = 10;
            // The new box starts with the drawn copy, or empty if there is none. Other boxes are
            // not searched for that copy.
            if (at >= 0)
                added.recordIDs = { records[at].id() };
            boxes.append(added);
            d.setSavedBoxes(boxes);
            break;
        }
        case 11: {
            QList<SavedBox> boxes = d.savedBoxes();
            const qsizetype box = index(boxes);
            if (box >= 0) {
                // The capacity becomes 1 to 50 whatever the box already holds, and validation
                // decides whether that stands.
                if (pick(2))
                    boxes[box].capacity = 1 + pick(50);
                else
                    boxes[box].name = word();
                d.setSavedBoxes(boxes);
            }
            break;
        }
        case 12:
            if (at >= 0) {
                // With three shared ids, two copies or both sides may end up linked to the same
                // one.
                records[at].setDiscogsImportIdentity(bench::numberedUuid(47, int(pick(3))));
                d.setRecords(records);
            }
            break;
        case 13: {
            // A phone purchase takes the wanted release off the wantlist.
            QList<WantedRelease> wantlist = d.wantlist();
            const qsizetype entry = index(wantlist);
            if (entry < 0)
                break;
            const QUuid wanted = wantlist.takeAt(entry).id;
            // Wanted ids come from the base, so both sides can buy the same release, yet each
            // purchase has an operation id of its own. That id also becomes the bought copy's id
            // and the receipt's result, which ties the three together.
            const QUuid operation = fresh(48);
            RecordItem bought = bench::realisticRecord(int(3000 + pick(100)));
            bought.setId(operation);
            records.append(bought);
            MobileMutationReceipt receipt;
            receipt.deviceID = bench::numberedUuid(49, m_side);
            receipt.operationID = operation;
            receipt.digest = QString(64, u'b');
            receipt.kind = MobileMutationKind::purchase;
            receipt.resultID = operation;
            receipt.consumedWantedID = wanted;
            receipt.appliedAt = when();
            // Kept in the united order, as every merge leaves them.
            auto receipts = MobileMutationReceipt::unite({ d.mobileReceipts(), { receipt } });
            // Nothing has been set on the document yet, so leaving here keeps the copy, the
            // wantlist and the receipts consistent with each other.
            if (!receipts)
                break;
            d.setRecords(records);
            d.setWantlist(wantlist);
            d.setMobileReceipts(*receipts);
            break;
        }
        case 14: {
            // The outcome of starting the stock-take is ignored, since edit() validates the
            // document afterwards in any case.
            const qsizetype box = index(d.savedBoxes());
            if (box >= 0)
                (void)d.startBoxInventory(d.savedBoxes()[box], when());
            break;
        }
        case 15: {
            // The check is drawn without looking at its state, and the outcome of finishing it is
            // ignored too.
            const qsizetype check = index(d.storageLayout().checks);
            if (check >= 0)
                (void)d.finishBoxInventory(d.storageLayout().checks[check], pick(2), when());
            break;
        }
        case 16: {
            QList<SavedBox> boxes = d.savedBoxes();
            const qsizetype box = index(boxes);
            if (box >= 0) {
                const QUuid id = boxes.takeAt(box).id;
                StorageLayout layout = d.storageLayout();
                // The layout holds addresses by box id, so the address of the removed box is taken
                // out along with it.
                layout.addresses.removeIf([&](const BoxAddress &address) { return address.id() == id; });
                d.setSavedBoxes(boxes);
                d.setStorageLayout(layout);
            }
            break;
        }
        case 17: {
            const qsizetype box = index(d.savedBoxes());
            if (box >= 0) {
                const SavedBox saved = d.savedBoxes()[box];
                // Stays empty for a box without an address. The call is given both the box and its
                // address as they stand in the document now.
                std::optional<BoxAddress> previous;
                for (const BoxAddress &address : d.storageLayout().addresses) {
                    if (address.id() == saved.id)
                        previous = address;
                }
                (void)d.setBoxAddress(BoxAddress(saved.id, { QStringLiteral("Home"), word() }), saved, previous);
            }
            break;
        }
        }
    }

    Pick m_pick;
    int m_side;
    // Counts the ids made by fresh(), which raises it before use, so the first is 1.
    int m_made = 0;
};

} // namespace sleevebox::edits
