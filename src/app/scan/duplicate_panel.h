#pragma once

#include <QFrame>

class QPushButton;
class QScrollArea;

namespace sleevebox {

class AppModel;
class ShoppingMatchesView;

// "Already in collection": the owned copies matching the barcode in hand, one
// of which can be selected, and the ways on (show it, skip the scan, add
// another copy). With `scrollingDetails` the list scrolls and the panel takes
// the height offered (scan session window); without, it sits at its natural
// height with small buttons (the inspector). Keeps no state of its own.
class DuplicatePanel : public QFrame {
    Q_OBJECT

public:
    DuplicatePanel(AppModel &model, bool scrollingDetails, QWidget *parent = nullptr);

    void refresh();

    ShoppingMatchesView *matches() const { return m_matches; }
    QPushButton *showExistingButton() const { return m_showExisting; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *addAnotherCopyButton() const { return m_addAnother; }

private:
    AppModel &m_model;
    ShoppingMatchesView *m_matches;
    QPushButton *m_showExisting;
    QPushButton *m_skip;
    QPushButton *m_addAnother;
};

} // namespace sleevebox
