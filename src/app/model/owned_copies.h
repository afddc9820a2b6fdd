#pragma once

#include "core/capture/owned_copy_index.h"
#include "core/judgement/shopping_match.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>

namespace sleevebox {

class AppModel;
class RecordItem;

// The owned-copy index of the model's library, built on a worker so that
// opening a large library or the first scan never keys every copy on the main
// thread. Until the worker's index arrives, answers come from passes over the
// whole library; they are the same answers. Afterwards the index follows the
// library copy by copy, unless more than `bulkChange` copies changed at once
// (a restore, an import): the index is then built again on a worker, as at
// the start. Main thread only.
class OwnedCopies : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype defaultBulkChange = 1000;

    explicit OwnedCopies(AppModel &model, QObject *parent = nullptr, qsizetype bulkChange = defaultBulkChange);
    ~OwnedCopies() override;

    // Starts building the index of the library now shown, unless it is built
    // or being built.
    void prepare();
    // For a change of most copies about to be published, while the index is
    // in use: the index of `records` built by a worker, giving what the main
    // thread keeps before publishing them. None while the index is unused.
    std::function<std::function<void()>()> bulkPreparation(const QList<RecordItem> &records);
    // Whether the index answers for the library now shown (it may follow a
    // few changed copies first); starts a worker's build when it does not.
    bool isReady();

    // The copies whose normalised or entered barcode is one of `codes`, in
    // library order.
    QList<RecordItem> withBarcodeText(const QStringList &codes);
    QList<ShoppingMatch> matches(const RecordItem &query);
    QList<ShoppingMatch> matchesForBarcode(const QString &barcode);
    // RelatedAlbums::records(relatedTo, library).
    QList<RecordItem> sameAlbum(const RecordItem &relatedTo);
    // The copies of this artist (RelatedAlbums::artistKey), in library order.
    QList<RecordItem> sameArtist(const QString &artist);
    // How many of those copies there are besides the one with id `other`.
    qsizetype countSameArtist(const QString &artist, const QUuid &other);
    // OwnedCopyIndex::holdsRelease over the library.
    bool holdsRelease(std::optional<qint64> discogsReleaseID, const std::optional<QString> &musicBrainzReleaseID);
    // The copy with this id; valid until the library next changes.
    const RecordItem *record(const QUuid &id);
    // A number growing along the library's order for the copy with this id;
    // none when no copy has it.
    std::optional<qint64> orderOf(const QUuid &id);

Q_SIGNALS:
    // The worker's index has arrived.
    void ready();

private:
    // The index brought to the library, or null while the worker builds it.
    const OwnedCopyIndex *current();

    AppModel &m_model;
    std::unique_ptr<OwnedCopyIndex> m_index;
    qsizetype m_bulkChange;
    bool m_building = false;
    // The copy record() found last by a pass, and the library it is in.
    QList<RecordItem> m_lastFoundIn;
    qsizetype m_lastFound = -1;
};

} // namespace sleevebox
