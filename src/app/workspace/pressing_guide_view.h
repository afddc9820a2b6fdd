#pragma once

#include "core/model/record_item.h"
#include "platform/text_recognizer.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QToolButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class FullWidthMenu;
class PhotoPixels;
class PressingGuideState;

// The pressing guide: the runout inscription of every disc side, physical
// comparison notes and label text on the left, comparison editions from
// Discogs on the right, status, confirmation and saving below. Reports
// (dirty, busy) to its host.
class PressingGuideView : public QWidget {
    Q_OBJECT

public:
    using StateChange = std::function<void(bool, bool)>;

    PressingGuideView(AppModel &model, const RecordItem &record, TextRecognizerFactory recognizers,
        StateChange onStateChange, QWidget *parent = nullptr);
    ~PressingGuideView() override;

    PressingGuideState &state() const { return *m_state; }
    // Calls the host with the current (dirty, busy).
    void report();
    // Who asks to confirm the physical comparison; a message box when none. Not owned.
    void setConfirmer(class Confirmer *confirmer) { m_confirmer = confirmer; }

Q_SIGNALS:
    // The copy left the library after a save: close the enclosing sheet.
    void dismissRequested();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    struct SideBlock {
        QWidget *box = nullptr;
        QSpinBox *disc = nullptr;
        QLineEdit *side = nullptr;
        FullWidthMenu *method = nullptr;
        QPlainTextEdit *inscription = nullptr;
    };

    QWidget *buildLeft();
    QWidget *buildRight();
    QWidget *buildFooter();
    void refresh();
    void refreshSides();
    void refreshComparison();
    void refreshPhotos();
    QWidget *referenceView(const struct PressingReference &reference, QWidget *parent);
    void confirmPhysical();

    PressingGuideState *m_state = nullptr;
    class Confirmer *m_confirmer = nullptr;
    AppModel &m_model;
    StateChange m_onStateChange;

    QPushButton *m_addSide = nullptr;
    QVBoxLayout *m_sides = nullptr;
    QList<SideBlock> m_blocks;
    QList<QUuid> m_blockIDs;
    QLabel *m_noSides = nullptr;
    QPlainTextEdit *m_notes = nullptr;

    FullWidthMenu *m_photoMenu = nullptr;
    QPushButton *m_readText = nullptr;
    PhotoPixels *m_photo = nullptr;
    QLabel *m_noPhotos = nullptr;
    QWidget *m_photoRow = nullptr;
    QWidget *m_review = nullptr;
    QPlainTextEdit *m_recognized = nullptr;
    QPlainTextEdit *m_labelText = nullptr;

    QPushButton *m_loadLinked = nullptr;
    QVBoxLayout *m_references = nullptr;
    QString m_shownReferences;
    QLineEdit *m_artist = nullptr;
    QLineEdit *m_catalog = nullptr;
    QToolButton *m_search = nullptr;
    QLabel *m_noEditions = nullptr;
    QVBoxLayout *m_candidates = nullptr;
    QString m_shownCandidates;
    QPushButton *m_more = nullptr;

    QLabel *m_error = nullptr;
    QWidget *m_working = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_revert = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_overlay = nullptr;
};

} // namespace sleevebox
