#pragma once
// A button whose face is a layout of labels (an icon over a label over a key, a held cart's chip):
// it asks for the room its layout needs, and asks again whenever that changes, as after a new text
// scale, so that no label of it is cut.
#include <QPushButton>

namespace kestrova {

class LaidOutButton : public QPushButton {
    Q_OBJECT
public:
    explicit LaidOutButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
};

} // namespace kestrova
