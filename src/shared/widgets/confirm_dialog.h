#pragma once
// A yes-or-no question in a small dialog: a title, a text, a "no" action and a "yes" action that
// may be drawn in red for what cannot be undone.
//
// A scanner never answers a question: the burst of a code scanned while it is open reaches neither
// button (its Enter is held back by the scan guard, its characters here, a space among them would
// press the focused button), and a line comes up under the text to say that the code was not taken.
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace kestrova {

class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    // The line shown when a code is scanned while a question is open.
    static inline const QString kScanIgnored =
        QStringLiteral("Code scanné ignoré : répondez d'abord à la question, puis scannez-le à nouveau.");
    // The till's wording: the code did not reach the cart.
    static inline const QString kScanNotAdded =
        QStringLiteral("Code scanné non ajouté : répondez d'abord à la question, puis scannez-le à nouveau.");

    ConfirmDialog(const QString& title, const QString& text, const QString& noLabel, const QString& yesLabel,
                  bool destructive, QWidget* parent = nullptr);

    // Asks over the window of `over`; `answer` gets true for yes, false for no, a tap outside (when
    // it closes the dialog) or Escape. The dialog is returned for tests.
    static ConfirmDialog* ask(QWidget* over, const QString& title, const QString& text, const QString& noLabel,
                              const QString& yesLabel, std::function<void(bool yes)> answer,
                              bool destructive = true, bool tapOutsideCloses = true);

    // Keeps scans out of any question dialog whose answers are buttons: `note`, a hidden line of
    // the dialog, is shown at the first burst.
    static void keepScansOut(QDialog* dialog, QLabel* note);
    // A hidden line in the same look, with this text, for keepScansOut.
    static QLabel* makeScanNote(const QString& text, QWidget* parent);

    void setScanNote(const QString& text);
    QLabel* scanNote() const { return scanNote_; }
    QPushButton* yesButton() const { return yes_; }
    QPushButton* noButton() const { return no_; }

private:
    QPushButton* no_;
    QPushButton* yes_;
    QLabel* scanNote_;
};

} // namespace kestrova
