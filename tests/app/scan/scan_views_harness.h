#pragma once

#include "app/scan/scan_session_harness.h"
#include "core/model/record_item_samples.h"

#include <QWidget>

namespace sleevebox::test {

// A suggestion of the kind a lookup leaves for review.
inline LookupCandidate suggestion(const QString &id, const QString &title, const QString &barcode = {},
    std::optional<qint64> discogsID = std::nullopt)
{
    LookupCandidate c;
    c.id = id;
    c.source = LookupSource::discogs;
    c.barcode = barcode;
    c.title = title;
    c.artist = QStringLiteral("Band");
    c.format = MediaFormat::vinyl;
    c.country = QStringLiteral("GB");
    c.discogsReleaseID = discogsID;
    c.value.currency = QStringLiteral("EUR");
    return c;
}

// The scan road with a lookup whose answer the test gives when it wants.
struct ScanViewsHarness : ScanHarness {
    RemoteCallback<QList<LookupCandidate>> pending;

    AppModel &startHeld()
    {
        ScanServices services;
        services.barcodeLookup
            = [this](const QString &, RemoteCallback<QList<LookupCandidate>> done) { pending = std::move(done); };
        AppModel &model = start(services);
        model.setAutoAddSingleMatch(false);
        return model;
    }

    // Types a code and waits until its lookup asks for an answer.
    void typeAndHold(const QString &code)
    {
        pending = {};
        type(code);
        until([this] { return bool(pending); });
    }

    void answer(const QList<LookupCandidate> &candidates)
    {
        auto done = std::move(pending);
        pending = {};
        done(candidates);
        settle();
    }
};

template <typename T> T *child(QWidget &parent, const QString &name)
{
    return parent.findChild<T *>(name);
}

} // namespace sleevebox::test
