#pragma once
// Listens for a keyboard-wedge scanner over the till page: an application event filter that, while the
// page is shown in the active window with no modal dialog open, collects fast bursts of keys ended by
// Enter and emits each code. Keys typed into a text field are left to the field; when nothing has the
// keyboard, the page takes it back so the next scan reaches the window. The till's amount and
// quantity fields are "scan-aware": a burst at scanner speed ended by Enter that lands in one of them
// is a scan that came while the cursor was there, so the field gets its text back and the code goes
// to the cart.
#include "shared/widgets/wedge_decoder.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

class QKeyEvent;
class QLineEdit;

namespace kestrova {

class BarcodeListener : public QObject {
    Q_OBJECT
public:
    // Installs itself on the application; `page` is the till page and outlives nothing of ours.
    explicit BarcodeListener(QWidget* page, QObject* parent = nullptr);
    ~BarcodeListener() override;

    // While off, every key is left alone and the focus is not taken back (the photo dialog is open).
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }

    // True when the widget takes typed text: a line edit, text edit, spin box or editable combo box,
    // or a part of one.
    static bool isTextField(const QWidget* widget);
    // Marks an amount or quantity field of the till as scan-aware.
    static void markScanAware(QLineEdit* field);
    // Gives the keyboard to the scanner of the page shown in `window`, if there is one (after a
    // dialog over that window closed); false when the window has none.
    static bool takeKeyboard(QWidget* window);

    // How long the focus stays lost before the page takes it back.
    static constexpr int kReclaimDelayMs = 100;

signals:
    void barcodeScanned(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool pageHasKeyboard() const;
    bool isFirstReceiver(const QObject* watched) const;
    bool handleKeyPress(QKeyEvent* event);
    bool watchScanAwareField(QLineEdit* field, QKeyEvent* event, qint64 timeMs, bool mainEnter);
    bool nothingUsefulFocused() const;
    void onFocusChanged();
    void reclaimFocus();

    QPointer<QWidget> page_;
    WedgeDecoder decoder_;
    QElapsedTimer monotonic_;
    QSet<int> swallowedKeys_;  // keys whose press went to the scanner: their release goes too
    QTimer reclaimTimer_;
    bool enabled_ = true;
    // The scan-aware field a burst started in, and its text before the burst's first key.
    QPointer<QLineEdit> burstField_;
    QString burstText_;
};

} // namespace kestrova
