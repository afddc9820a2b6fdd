#pragma once

#include "app/model/app_model_edits_support.h"
#include "app/settings/settings_window.h"
#include "app/widgets/menu_field.h"
#include "core/values/pinned_locale.h"
#include "platform/fake_file_revealer.h"

#include <QMenu>

#include <memory>
#include <optional>

namespace sleevebox::test {

// A Settings window over a harness model in a pinned locale, with a fake file
// viewer and a confirmer the test answers.
struct SettingsFixture {
    std::optional<PinnedLocale> locale;
    ModelHarness h;
    FakeFileRevealer revealer;
    FakeConfirmer confirmer;
    std::unique_ptr<SettingsWindow> window;

    explicit SettingsFixture(const QLocale &pinned = QLocale(QLocale::English, QLocale::UnitedStates),
        bool servicesEnabled = false, const std::function<void(ModelHarness &)> &before = {})
    {
        locale.emplace(pinned);
        if (before)
            before(h);
        h.start(servicesEnabled);
        window = std::make_unique<SettingsWindow>(*h.model, revealer);
        window->setConfirmer(&confirmer);
    }
    ~SettingsFixture()
    {
        window.reset();
        h.model.reset();
    }

    AppModel &model() { return *h.model; }
};

// The titles of a menu field's choices.
inline QStringList choiceTitles(const FullWidthMenu *menu)
{
    QStringList titles;
    for (const QAction *action : menu->nativeMenu()->actions())
        titles.append(action->text());
    return titles;
}

// Chooses the item with this title, as a click in the menu would.
inline bool chooseTitled(FullWidthMenu *menu, const QString &title)
{
    const qsizetype index = choiceTitles(menu).indexOf(title);
    if (index < 0)
        return false;
    menu->choose(index);
    return true;
}

} // namespace sleevebox::test
