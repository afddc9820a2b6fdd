/*
 * Emboldens a button's current font and clears both flags that let Return press it.
 */
#include "app/widgets/prominent_button.h"

#include <QPushButton>

namespace sleevebox {

void markProminent(QPushButton *button)
{
    button->setAutoDefault(false);
    button->setDefault(false);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
}

} // namespace sleevebox
