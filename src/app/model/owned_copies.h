#pragma once

#include "core/capture/owned_copy_index.h"
#include "core/judgement/shopping_match.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>

namespace sleevebox {

class AppModel;
class RecordItem;

// The owned-copy index of the model's library, built on a worker so that
// opening a large library or the first scan never keys every copy on the main
// thread. Until the worker's index arrives, answers come from passes over the
// whole library; they are the same answers. Afterwards the index follows the
// library copy by copy. Main thread only.
class OwnedCopies : public QObject {
    Q_OBJECT

public:
    explicit OwnedCopies(AppModel &model, QObject *parent = nullptr);
    ~OwnedCopies() override;

    // Starts building the index of the library now shown, unless it is built
    // or being built.
    void prepare();
    bool isReady() const { return m_index != nullptr; }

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

Q_SIGNALS:
    // The worker's index has arrived.
    void ready();

private:
    // The index brought to the library, or null while the worker builds it.
    const OwnedCopyIndex *current();

    AppModel &m_model;
    std::unique_ptr<OwnedCopyIndex> m_index;
    bool m_building = false;
};

} // namespace sleevebox
