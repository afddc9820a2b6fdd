#pragma once

#include "app/inspector/field_binding.h"
#include "app/widgets/menu_field.h"

#include <QComboBox>
#include <QList>
#include <QString>

#include <utility>

namespace sleevebox {

// A pop-up choice bound to one field of a copy: choosing an option writes it at
// once (the app model saves nothing when it equals the stored value). A long
// choice is cut, never widening the inspector.
template <typename T> class ChoiceField : public ElidedComboBox {
public:
    using Options = QList<std::pair<QString, T>>;

    ChoiceField(const QString &title, FieldBinding<T> binding, Options options, QWidget *parent = nullptr)
        : ElidedComboBox(parent)
        , m_binding(std::move(binding))
        , m_options(std::move(options))
    {
        setAccessibleName(title);
        for (const auto &option : m_options)
            addItem(option.first);
        QObject::connect(this, &QComboBox::activated, this, [this](int index) {
            const std::optional<QUuid> id = m_binding.target();
            if (id && index >= 0 && index < m_options.size())
                m_binding.set(*id, m_options.at(index).second);
            refresh();
        });
        whenBindingsMayChange(m_binding.model, m_binding.moves, this, [this] { refresh(); });
        refresh();
    }

    // New options keep the binding; the menu is rebuilt only when they differ.
    void setOptions(Options options)
    {
        if (options == m_options)
            return;
        m_options = std::move(options);
        clear();
        for (const auto &option : m_options)
            addItem(option.first);
        refresh();
    }

    void refresh()
    {
        const T value = m_binding.read();
        int shown = -1;
        for (qsizetype i = 0; i < m_options.size(); ++i) {
            if (m_options.at(i).second == value) {
                shown = int(i);
                break;
            }
        }
        setCurrentIndex(shown);
    }

private:
    FieldBinding<T> m_binding;
    Options m_options;
};

} // namespace sleevebox
