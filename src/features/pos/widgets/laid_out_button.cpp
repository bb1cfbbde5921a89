#include "features/pos/widgets/laid_out_button.h"

#include <QEvent>
#include <QLayout>

namespace kestrova {

LaidOutButton::LaidOutButton(QWidget* parent) : QPushButton(parent) {}

QSize LaidOutButton::sizeHint() const { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }

QSize LaidOutButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
}

bool LaidOutButton::event(QEvent* event) {
    // A label of the face grew or shrank: the layout holding the button measures it again.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QPushButton::event(event);
}

} // namespace kestrova
