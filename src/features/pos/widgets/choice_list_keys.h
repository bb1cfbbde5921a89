#pragma once
// The keys of a till dialog that offers a column of choices (the variant and unit choosers). Up and
// Down move the keyboard from one choice to the next and stop at the first and the last, Home and
// End go to the ends, and Enter typed by hand presses the button that has the keyboard. A scanner
// never picks a choice: the dialog's scan guard holds back the Enter that ends a burst, and the
// burst's characters are dropped here (a space among them would press the focused choice), while
// `onScan` lets the dialog say that the code was not taken.
#include "shared/widgets/wedge_decoder.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <functional>

class QDialog;

namespace kestrova {

class ChoiceListKeys : public QObject {
public:
    ChoiceListKeys(QDialog* dialog, std::function<void()> onScan);

    // The choices in their order; `current` (one of them, or the first when null) takes the keyboard.
    void setChoices(const QList<QPushButton*>& choices, QPushButton* current);
    // Another button of the dialog ("Annuler"): Enter presses it when it has the keyboard.
    void watch(QPushButton* button);
    // Gives the keyboard back to the current choice, when the dialog is shown with none.
    void focusCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveTo(int index);

    QDialog* dialog_;
    std::function<void()> onScan_;
    QList<QPointer<QPushButton>> choices_;
    QPointer<QPushButton> current_;
    WedgeDecoder decoder_;
    QElapsedTimer monotonic_;
};

} // namespace kestrova
