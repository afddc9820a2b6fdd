#pragma once

#include <QDialog>
#include <QString>

namespace sleevebox {

class SettingsStore;

// The greeting offered once to a new, empty library: import from Discogs, import
// a CSV file or start scanning. It only records the choice; the window opens the
// chosen tool after the sheet has closed, so two sheets are never up at once.
class WelcomeSheet : public QDialog {
    Q_OBJECT

public:
    // The choices, compared exactly by the window's follow-up.
    static const QString discogs; // "discogs"
    static const QString csv; // "csv"
    static const QString scan; // "scan"
    // True once the sheet was offered: it is never offered again.
    static const QString shownKey; // "zq8.sleevebox.welcomeShown"

    explicit WelcomeSheet(QWidget *parent = nullptr);

    // The chosen tool; empty for "Not Now" and Escape.
    const QString &action() const { return m_action; }

    static bool wasShown(const SettingsStore &settings);
    static void markShown(SettingsStore &settings);

private:
    void choose(const QString &action);

    QString m_action;
};

} // namespace sleevebox
