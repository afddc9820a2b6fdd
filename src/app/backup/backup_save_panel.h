#pragma once

#include "core/backup/collection_backup_format.h"

#include <QFileDialog>

class QLabel;

namespace sleevebox {

// The save panel of a back-up: the name always ends in the kind's extension
// (added to whatever was typed, before the panel asks about replacing a
// file), and the panel itself says that the file holds private data.
class BackupSavePanel : public QFileDialog {
public:
    explicit BackupSavePanel(CollectionBackupFormat format, QWidget *parent = nullptr, const QString &folder = {});

    QLabel *privacyNote() const { return m_privacyNote; }
    void accept() override;

private:
    CollectionBackupFormat m_format;
    QLabel *m_privacyNote = nullptr;
};

} // namespace sleevebox
