#pragma once

#include "app/model/app_model.h"
#include "core/library/artist_name_review.h"
#include "core/model/record_item.h"

#include <QList>
#include <QObject>
#include <QString>

namespace sleevebox {

// The changes of artist names: a reviewed preferred name written into chosen
// copies, preferred names taken away again, and one sort name shared by every
// copy of an artist. Each is one change through the app model's pipeline, so
// one undo step; each refusal posts an alert and hands it to the completion.
class ArtistNameActions : public QObject {
    Q_OBJECT

public:
    explicit ArtistNameActions(AppModel &model);

    // "Set Preferred Artist Name"; refused when a reviewed copy changed or is gone.
    void applyArtistNameReview(const ArtistNameReview &review, AppModel::Completion done);
    // "Restore Credited Artist Names" for `records` as the user saw them;
    // refused for none, or when one changed or is gone.
    void clearArtistNamePreferences(const QList<RecordItem> &records, AppModel::Completion done);

    // The copies of the artist as AppModel::matchingArtistRecords finds them.
    QList<RecordItem> artistRecords(const QString &artist) const;
    // "Update Artist Sort Names": the trimmed name as the override of every
    // copy of the artist. Nothing to change (blank name, no copy, all named
    // so already) saves nothing; the answer is then false for a blank name or
    // no copy and true otherwise.
    void setSharedArtistSortName(const QString &artist, const QString &name, AppModel::Completion done);
    // "Apply Artist Sort Name": the source copy's sort name (its override, else
    // the release's) as the override of `targets`, the source and targets as
    // the user saw them. Refused when the source changed or has no sort name,
    // and with the alert "Artist records changed" when a target changed, is
    // repeated or is not a copy of the artist. Nothing to change saves nothing
    // and answers true; a save says how many copies changed in the status.
    void applyArtistSortName(const RecordItem &source, const QList<RecordItem> &targets, AppModel::Completion done);

private:
    void save(const LibraryDocument &document, const QString &actionName, bool normalizeArtistNames,
        const AppModel::Completion &done);
    void refuse(const QString &message, const AppModel::Completion &done);

    AppModel &m_model;
};

} // namespace sleevebox
