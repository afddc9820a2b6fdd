// Marketplace values after adding: the background queue of new copies, the
// one-copy refresh, and the choice of the Discogs release when a barcode
// matches several.
#include "app/scan/scan_session.h"

#include "app/model/app_model.h"
#include "core/library/library_document.h"
#include "core/lookup/discogs_release_matcher.h"
#include "core/model/record_item.h"
#include "core/remote/discogs_client.h"
#include "core/values/barcode.h"
#include "core/values/text.h"

#include <QCoreApplication>

#include <QPointer>

namespace sleevebox {

namespace {

// One amount out of three is enough. A range that carries only a currency counts as having no
// price.
bool hasAmounts(const PriceRange &value)
{
    return value.low || value.median || value.high;
}

// A blank currency falls back to EUR: "  " trims to an empty string and gives "EUR", while " GBP "
// gives "GBP".
QString valueCurrency(const RecordItem &record)
{
    const QString currency = Text::trimmed(record.value().currency);
    return currency.isEmpty() ? QStringLiteral("EUR") : currency;
}

} // namespace

// While m_scanValueWorker holds one of these, the queue is being worked through. Its cancel token
// also reaches the requests.
struct ScanSession::ValueWorker {
    Cancellation cancel;
};

// Queues a copy only if a lookup could add something: it has no best value yet, its value was not
// entered by hand, it has a release ID from one of the services, and a way to ask for prices
// exists.
void ScanSession::enqueueScanValueLookup(const RecordItem &record)
{
    if (record.value().bestValue())
        return;
    if (record.value().source == LookupSource::manual)
        return;
    if (!record.discogsReleaseID() && !record.musicBrainzReleaseID())
        return;
    const bool possible = m_services.valueLookup || (m_model.servicesEnabled() && m_model.hasDiscogsToken());
    if (!possible)
        return;
    // The entry keeps the record as it is now. Later steps compare it with the stored copy to
    // notice edits made while it waited.
    m_scanValueQueue.append(BulkValueEntry(record));
    // One worker serves the whole queue. It is set before its first run is posted, so a second
    // copy enqueued in the same turn is only appended.
    if (m_scanValueWorker)
        return;
    m_scanValueWorker = std::make_shared<ValueWorker>();
    QMetaObject::invokeMethod(this, [this] { runValueWorker(); }, Qt::QueuedConnection);
}

// Starts at most one request per call and returns; the answer calls this function again for the
// next entry. Copies are therefore priced one after another, never in parallel.
void ScanSession::runValueWorker()
{
    // The local pointer, captured by the callback too, keeps the cancel token readable even if the
    // member is reset in the meantime.
    const std::shared_ptr<ValueWorker> worker = m_scanValueWorker;
    while (worker && !m_scanValueQueue.isEmpty()) {
        const BulkValueEntry entry = m_scanValueQueue.takeFirst();
        // After a cancel the loop still takes out each remaining entry, so the queue ends up empty
        // without further requests.
        if (worker->cancel.isCancelled())
            continue;
        // A copy that was deleted or edited since it was queued is dropped before a request is
        // spent on it.
        const std::optional<RecordItem> current = recordWithID(entry.record.id());
        if (!current || !entry.isCurrent(*current))
            continue;
        QPointer<ScanSession> self(this);
        lookupBulkValue(entry, worker->cancel, [self, worker, entry](RemoteResult<BulkValueResult> result) {
            if (!self)
                return;
            // Other results and failures are dropped: the copy keeps its empty value.
            if (!worker->cancel.isCancelled() && result && result.value().kind == BulkValueResult::Kind::found)
                self->applyMarketplaceValue(result.value().price, result.value().releaseID, entry.record);
            // Runs after success, failure and no result alike, so one bad answer does not hold up
            // the entries behind it.
            self->runValueWorker();
        });
        return;
    }
    // Reached only when nothing is left to take. The next enqueueScanValueLookup() then creates a
    // new worker.
    m_scanValueWorker.reset();
}

// Serves the refresh of a single copy, where the user can be asked. Several equally possible
// releases therefore come back as a list, whereas loadBulkValue() reports them as ambiguous.
void ScanSession::lookupMarketplaceValue(const BulkValueEntry &entry, RemoteCallback<BulkValueResult> done)
{
    if (m_services.valueLookup) {
        m_services.valueLookup(entry, std::move(done));
        return;
    }
    if (!m_model.servicesEnabled()) {
        QMetaObject::invokeMethod(this, [done] { done(BulkValueResult::noRelease()); }, Qt::QueuedConnection);
        return;
    }
    const RecordItem &record = entry.record;
    const QString currency = valueCurrency(record);
    const DiscogsClient client(*m_services.transport, userAgent(), discogsToken(), m_services.discogsLimiter,
                               m_endpoints);
    // Shared by the search and the price request, with no holder outside this call. A result that
    // has become stale is caught later, when runRefresh() compares the copy with its snapshot.
    const Cancellation cancel;
    // Captures the client by value, because the function may run from the search callback, after
    // this call's own client has gone.
    const auto price = [client, currency, cancel, done](qint64 releaseID) {
        client.marketplaceValue(releaseID, currency, cancel, [releaseID, done](RemoteResult<PriceRange> range) {
            if (!range)
                done(range.error());
            else if (hasAmounts(range.value()))
                done(BulkValueResult::found(releaseID, range.value()));
            else
                done(BulkValueResult::noPrice(releaseID));
        });
    };
    // A positive stored ID names the edition, so the barcode is not searched. Zero or a negative
    // ID falls through to the barcode.
    if (const auto id = record.discogsReleaseID(); id && *id > 0) {
        price(*id);
        return;
    }
    const QString code = record.barcodeNormalized().isEmpty() ? record.barcodeOriginal() : record.barcodeNormalized();
    if (Text::isBlank(code)) {
        QMetaObject::invokeMethod(this, [done] { done(BulkValueResult::noRelease()); }, Qt::QueuedConnection);
        return;
    }
    // Asks for this one form of the code only; trying the normalized variants in turn is what
    // loadBulkValue() does.
    client.search(code, 10, currency, cancel, [record, price, done](RemoteResult<QList<LookupCandidate>> found) {
        if (!found) {
            done(found.error());
            return;
        }
        QList<LookupCandidate> releases;
        // Keeps only Discogs entries with a positive ID, which is what lets the code below
        // dereference the best match's ID and request its price.
        for (const LookupCandidate &candidate : found.value()) {
            if (candidate.source == LookupSource::discogs && candidate.discogsReleaseID.value_or(0) > 0)
                releases.append(candidate);
        }
        // No usable release, one clear match, or a choice for the user. For example, four results
        // of which three are usable give a price request if the matcher picks one, else a list of
        // three.
        if (releases.isEmpty())
            done(BulkValueResult::noRelease());
        else if (const auto best = DiscogsReleaseMatcher::bestMatch(record, releases))
            price(*best->discogsReleaseID);
        else
            done(BulkValueResult::severalReleases(releases));
    });
}

// An empty return means only that the change was handed to the model, not that it was saved. The
// model's edit can still decline, and then unsaved gets true for an edited copy or false when the
// value was already the same.
std::optional<BulkValueError> ScanSession::applyMarketplaceValue(const PriceRange &price, qint64 releaseID,
                                                                 const RecordItem &startedFrom,
                                                                 std::function<void(bool changed)> unsaved)
{
    // A price belongs to one edition. If the copy already names release 100, a price for release
    // 200 is refused; a copy without an ID accepts any positive one.
    if (releaseID <= 0 || (startedFrom.discogsReleaseID() && *startedFrom.discogsReleaseID() != releaseID))
        return BulkValueError::changed;
    // Amounts, currency and time are validated before the library is touched, and the reason for a
    // refusal goes back to the caller.
    if (const auto refused
        = BulkValueEntry::validate(price, valueCurrency(startedFrom), Timestamp::now(m_model.clock())))
        return refused;
    if (!recordWithID(startedFrom.id()))
        return BulkValueError::changed;
    // Checked again inside the change: a price typed while the lookup ran, or
    // an edit still waiting for the running save, is never overwritten.
    const BulkValueEntry reference(startedFrom);
    m_model.updateRecordInBackground(startedFrom.id(), [price, releaseID, reference, unsaved](RecordItem &copy) {
        if (!reference.isCurrent(copy)) {
            if (unsaved)
                unsaved(true);
            return;
        }
        // Same price and same release: the record is left as it is, without a needless rewrite.
        if (copy.value() == price && copy.discogsReleaseID() == releaseID) {
            if (unsaved)
                unsaved(false);
            return;
        }
        // Price and release ID are set in the same edit, so the value is not stored without the
        // edition it belongs to.
        copy.setValue(price);
        copy.setDiscogsReleaseID(releaseID);
    });
    return std::nullopt;
}

// Used by the background worker. It checks the services and the token, wraps the Discogs client in
// two functions for loadBulkValue(), and checks the token again before passing the answer on.
void ScanSession::lookupBulkValue(const BulkValueEntry &entry, const Cancellation &cancel,
                                  RemoteCallback<BulkValueResult> done)
{
    // The injected lookup gets no cancel token, so its caller has to test cancellation when the
    // answer arrives, as runValueWorker() does.
    if (m_services.valueLookup) {
        m_services.valueLookup(entry, std::move(done));
        return;
    }
    const std::optional<QString> token = discogsToken();
    if (!m_model.servicesEnabled() || !token) {
        const RemoteError missing = RemoteError::invalidData(
            tr("Add a Discogs personal access token in Settings, then retry this value review."));
        // Queued so that the error, like a network answer, arrives after this function has
        // returned.
        QMetaObject::invokeMethod(this, [done, missing] { done(missing); }, Qt::QueuedConnection);
        return;
    }
    const DiscogsClient client(*m_services.transport, userAgent(), token, m_services.discogsLimiter, m_endpoints);
    // Both functions hold their own copy of the client, since the requests start after this call
    // has ended.
    const auto search = [client, cancel](const QString &barcode, const QString &currency,
                                         RemoteCallback<QList<LookupCandidate>> answer) {
        client.search(barcode, 10, currency, cancel, std::move(answer));
    };
    const auto price = [client, cancel](qint64 releaseID, const QString &currency, RemoteCallback<PriceRange> answer) {
        client.marketplaceValue(releaseID, currency, cancel, std::move(answer));
    };
    QPointer<ScanSession> self(this);
    loadBulkValue(entry, search, price, cancel, [self, token, done](RemoteResult<BulkValueResult> result) {
        // A token removed or replaced meanwhile: the answer was asked for by
        // an account the user no longer wants used.
        if (!self || self->discogsToken() != token) {
            // Also the answer when the session is gone: the callback still hears of an ending and
            // is not left waiting.
            done(RemoteError::cancelled());
            return;
        }
        done(std::move(result));
    });
}

// Finds the release, then its price, using only the two functions it is given. A stored release ID
// goes directly to the price; otherwise the barcode variants are searched one by one.
void ScanSession::loadBulkValue(const BulkValueEntry &entry, BulkValueSearch search, BulkValuePrice price,
                                const Cancellation &cancel, RemoteCallback<BulkValueResult> done)
{
    const RecordItem &record = entry.record;
    const QString currency = record.value().currency;
    // Last step of both roads. An ID that is not positive cannot be priced and is reported as
    // ambiguous.
    const auto priceOf = [price, currency, cancel, done](qint64 releaseID) {
        if (releaseID <= 0) {
            done(BulkValueResult::ambiguous());
            return;
        }
        // The order decides the answer: a request error comes before a cancel, and a cancel before
        // the price itself, so a price that arrives after cancelling is not reported as found.
        price(releaseID, currency, [releaseID, cancel, done](RemoteResult<PriceRange> range) {
            if (!range)
                done(range.error());
            else if (cancel.isCancelled())
                done(RemoteError::cancelled());
            else if (!range.value().bestValue())
                done(BulkValueResult::noPrice(releaseID));
            else
                done(BulkValueResult::found(releaseID, range.value()));
        });
    };
    // Any stored ID ends the search here, even zero, which priceOf() turns into ambiguous. The
    // barcode is used only when no ID is stored.
    if (const auto id = record.discogsReleaseID()) {
        // Answered on a later turn like every network answer.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [priceOf, id] { priceOf(*id); }, Qt::QueuedConnection);
        return;
    }
    const QString code = record.barcodeNormalized().isEmpty() ? record.barcodeOriginal() : record.barcodeNormalized();
    // May be empty for a copy without barcode digits; the first step then finds index 0 past the
    // end and answers noRelease.
    const QStringList variants = Barcode::normalizedCandidates(code);
    // Searches the variants in order until one answers with candidates.
    auto next = std::make_shared<std::function<void(qsizetype)>>();
    *next = [next, variants, search, currency, cancel, record, priceOf, done](qsizetype index) {
        // The function holds itself through next, so each ending clears *next. Without that, the
        // two would keep each other alive for good.
        if (index >= variants.size()) {
            *next = nullptr;
            done(BulkValueResult::noRelease());
            return;
        }
        search(variants.at(index), currency,
               [next, index, cancel, record, priceOf, done](RemoteResult<QList<LookupCandidate>> found) {
                   // A copy, so that the function being run is not the one destroyed when it
                   // clears *next on reaching the end.
                   const auto step = *next;
                   if (!found) {
                       *next = nullptr;
                       done(found.error());
                   } else if (cancel.isCancelled()) {
                       *next = nullptr;
                       done(RemoteError::cancelled());
                   } else if (found.value().isEmpty()) {
                       // Only an empty answer moves on. With two variants, empty answers at 0 and
                       // 1 lead to index 2, which ends the search with noRelease.
                       step(index + 1);
                   } else {
                       *next = nullptr;
                       // Candidates were found, but they must point to one release for this
                       // record; if they do not, the result is ambiguous and no price is
                       // requested.
                       const auto release = BulkValueEntry::matchingRelease(record, found.value());
                       if (!release)
                           done(BulkValueResult::ambiguous());
                       else
                           priceOf(*release);
                   }
               });
    };
    // Copied for the same reason as step above: the running function must outlive the clearing of
    // *next.
    const auto start = *next;
    // Posted to the application and not to the session, so the chain still runs and reports an
    // ending if the session is destroyed first.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [start] { start(0); }, Qt::QueuedConnection);
}

// Checks that a refresh may start, marks it as running and posts the work. Only a missing token or
// disabled services can raise an alert here; the other refusals are silent.
void ScanSession::refreshValue(const QUuid &id, bool presentErrors)
{
    // One refresh at a time: a request made during a running one is ignored, not queued.
    if (m_valueLookupRecordID)
        return;
    const std::optional<RecordItem> record = recordWithID(id);
    if (!record)
        return;
    if (!m_model.servicesEnabled() || !discogsToken()) {
        if (presentErrors)
            m_model.setAlert(AlertMessage::make(
                tr("Discogs token required"),
                tr("Add a free Discogs personal access token in Settings to retrieve automatic marketplace values.")));
        return;
    }
    // An open release choice or a relookup has first claim on the suggestions, which this refresh
    // might need for a choice of its own.
    if (valueCandidateRecordID() || m_relookupRecordID)
        return;
    // Set before the work is posted, so a second click in the same turn is already turned away.
    setValueLookupRecordID(id);
    m_model.setStatusMessage(QStringLiteral("Updating marketplace value for ") + record->title()
                             + QStringLiteral("..."));
    // The record is captured as it was at the click; edits made from now on show up as a
    // difference when the answer comes.
    QMetaObject::invokeMethod(this, [this, id, snapshot = *record, presentErrors] {
        runRefresh(id, snapshot, presentErrors);
    }, Qt::QueuedConnection);
}

// Runs the lookup and turns each kind of result into a status message, with an alert too if
// presentErrors is set. A found price is saved, and several releases open a choice.
void ScanSession::runRefresh(const QUuid &id, const RecordItem &snapshot, bool presentErrors)
{
    QPointer<ScanSession> self(this);
    const QString title = snapshot.title();
    lookupMarketplaceValue(BulkValueEntry(snapshot), [self, id, snapshot, title, presentErrors](
                                                         RemoteResult<BulkValueResult> result) {
        if (!self)
            return;
        AppModel &model = self->m_model;
        // Cleared before the result is examined, so no ending, including an error, leaves the
        // refresh marked as running.
        self->setValueLookupRecordID(std::nullopt);
        // Captures locals by reference and is called only within this callback, while they still
        // exist.
        const auto report = [&](const QString &alertTitle, const QString &message) {
            model.setStatusMessage(message);
            if (presentErrors)
                model.setAlert(AlertMessage::make(alertTitle, message));
        };
        if (!result) {
            report(tr("Value could not be updated"), result.error().message());
            return;
        }
        const BulkValueResult &value = result.value();
        switch (value.kind) {
        case BulkValueResult::Kind::found: {
            // Every road replaces the "Updating..." status: a save by its own
            // "saved" line, the others here.
            const auto copy = self->recordWithID(id);
            // The copy was deleted during the lookup, so there is no record left to put the price
            // in.
            if (!copy) {
                report(tr("No marketplace data"),
                       QStringLiteral("Discogs has no marketplace value for ") + title + u'.');
                return;
            }
            QPointer<ScanSession> session = self;
            // Passed on to the model's background edit as well, so it holds the session weakly and
            // may run after this callback has finished.
            const auto unsaved = [session, title](bool changed) {
                if (session)
                    session->m_model.setStatusMessage(
                        changed ? tr("Value lookup discarded: the copy or edition changed.")
                                : QStringLiteral("The marketplace value of ") + title
                                    + QStringLiteral(" is up to date."));
            };
            // Compared here to report an outdated snapshot at once. applyMarketplaceValue()
            // compares again inside the edit, since the copy can change between the two.
            if (!BulkValueEntry(snapshot).isCurrent(*copy))
                unsaved(true);
            else if (self->applyMarketplaceValue(value.price, value.releaseID, snapshot, unsaved))
                model.setStatusMessage(QStringLiteral("Discogs returned no usable marketplace value for ") + title
                                       + u'.');
            return;
        }
        case BulkValueResult::Kind::noRelease:
            report(tr("Value unavailable"), QStringLiteral("No Discogs release was found for ") + title + u'.');
            return;
        case BulkValueResult::Kind::noPrice:
            report(tr("No marketplace data"), QStringLiteral("Discogs has no marketplace value for ") + title + u'.');
            return;
        case BulkValueResult::Kind::severalReleases:
            // Never mixed with a scan's own suggestions.
            if (self->scanSessionHasActiveItem() || !self->m_scanSessionQueuedBarcodes.isEmpty()) {
                if (presentErrors)
                    model.setAlert(AlertMessage::make(
                        tr("Release choice needed"),
                        tr("Finish the pending scans, then update this value again to choose its Discogs release.")));
                return;
            }
            self->presentValueCandidates(value.candidates, snapshot);
            return;
        }
    });
}

// Shows the releases in the suggestion list as a choice for an existing copy. Setting the value
// candidate ties that list to the copy, which chooseValueRelease() later checks again.
void ScanSession::presentValueCandidates(const QList<LookupCandidate> &candidates, const RecordItem &record)
{
    const std::optional<RecordItem> current = recordWithID(record.id());
    if (!current || !BulkValueEntry(record).isCurrent(*current)) {
        m_model.setStatusMessage(tr("Value lookup discarded: the copy or edition changed."));
        return;
    }
    setCandidates(candidates);
    // The first release is preselected; an empty list selects nothing.
    setSelectedCandidateID(candidates.isEmpty() ? std::nullopt : std::optional<QString>(candidates.first().id));
    setValueCandidate(BulkValueEntry(*current));
    m_model.setStatusMessage(QStringLiteral("Choose the correct Discogs release for ") + current->title() + u'.');
}

// Stores the chosen release on the copy and, once that is saved, refreshes the value by the ID now
// stored. The price therefore comes from a new request and not from the suggestion.
void ScanSession::chooseValueRelease(const LookupCandidate &candidate, const BulkValueEntry &entry)
{
    const std::optional<RecordItem> current = recordWithID(entry.record.id());
    // The choice may have stayed open for a while, so both the candidate and the copy are checked
    // again. One failed test leaves the library unchanged.
    if (candidate.source != LookupSource::discogs || candidate.discogsReleaseID.value_or(0) <= 0 || !current
        || !entry.isCurrent(*current)) {
        m_model.setAlert(AlertMessage::make(
            tr("Value choice unavailable"),
            tr("The copy or its edition changed, or this is not a valid Discogs release. Nothing was added or "
               "replaced. Cancel and update the value again.")));
        return;
    }
    const qint64 releaseID = *candidate.discogsReleaseID;
    // Edits a working copy of the document; the library changes only if runChange() accepts it.
    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> records = document.records();
    for (RecordItem &copy : records) {
        if (copy.id() != current->id())
            continue;
        // A Discogs value of another edition is not kept; other values stay.
        if (copy.discogsReleaseID() != releaseID && copy.value().source == LookupSource::discogs) {
            // The amounts go but the currency stays, so the refresh that follows asks in the same
            // one: a copy valued in GBP is priced in GBP again.
            PriceRange emptied;
            emptied.currency = copy.value().currency;
            copy.setValue(emptied);
        }
        copy.setDiscogsReleaseID(releaseID);
        copy.setUpdatedAt(Timestamp::now(m_model.clock()));
        break;
    }
    document.setRecords(records);
    // Held by value, because the callback needs them after the local record and the candidate
    // reference are out of reach.
    const QUuid copyID = current->id();
    const QString candidateID = candidate.id;
    runChange(document, tr("Select Value Release"), false, [this, copyID, candidateID](bool saved) {
        if (!saved)
            return;
        // While the save ran the user may have opened another choice, which must not be cleared.
        // If it is still this one it goes first, because refreshValue() does nothing while a value
        // choice is open.
        if (valueCandidateRecordID() == copyID && m_selectedCandidateID == candidateID) {
            clearSuggestions();
        }
        refreshValue(copyID, true);
    });
}

} // namespace sleevebox
