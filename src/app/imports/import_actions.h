#pragma once

#include "app/model/app_model.h"
#include "core/imports/import_row.h"

#include <QList>
#include <QObject>

#include <functional>
#include <stop_token>

namespace sleevebox {

class AppModel;

// Adds the records of a CSV import preview to the library as one undoable
// change, "Import Records", through the app model's pipeline.
class ImportActions : public QObject {
    Q_OBJECT

public:
    // Learns the import's own outcome: saved, or the alert it posted.
    using Done = AppModel::Completion;

    explicit ImportActions(AppModel &model);

    // `rows` as the preview made them, all of them in row order. Nothing is
    // imported (and nothing said) when a row has an error or no record is
    // left; a busy pipeline or a stopped caller gets the "Change was not
    // saved" alert. The first imported copy is selected once saved. `done`
    // learns the outcome with the alert this import posted, if any; it is
    // always called, possibly before this returns.
    void importRecords(const QList<ImportRow> &rows, bool includeDuplicates, Done done, std::stop_token stop = {});

private:
    AppModel &m_model;
};

} // namespace sleevebox
