#pragma once

#include "core/imports/discogs_import_receipt.h"

#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;

namespace sleevebox {

// The receipt of the last saved Discogs import: its date, one count per row
// and the follow-up buttons. The import window decides which buttons show and
// what they do; this view only lays them out.
class DiscogsImportReceiptView : public QWidget {
    Q_OBJECT

public:
    explicit DiscogsImportReceiptView(QWidget *parent = nullptr);

    void setReceipt(const DiscogsImportReceipt &receipt);

    // The count shown in the row titled `title`; empty for an unknown title.
    QString count(const QString &title) const;
    QLabel *savedAtLabel() const { return m_savedAt; }

    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *returnButton() const { return m_return; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *newPreviewButton() const { return m_newPreview; }

private:
    QLabel *m_savedAt = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<QLabel *> m_counts;
    QPushButton *m_pause = nullptr;
    QPushButton *m_return = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_newPreview = nullptr;
};

} // namespace sleevebox
