#pragma once
// The label and code generator: one QR code, EAN-13 or CODE128 laid out as a shop label with the
// label settings, exported as a PNG into the documents folder or printed on pages of the label's
// size. It stores nothing; the settings are edited in the print settings.
#include "core/labels/barcode_generator_type.h"
#include "core/labels/label_layout.h"
#include "core/labels/label_settings.h"
#include "core/models/product.h"

#include <QByteArray>
#include <QWidget>
#include <optional>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrova {

class BarcodeGeneratorPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxDialogWidth = 480;
    static constexpr int kMaxDialogHeight = 700;
    static inline const QString kPlaceholderText = QStringLiteral("Prévisualisation");

    // Reads the label settings at once; when they cannot be read it works with the defaults.
    BarcodeGeneratorPanel(const std::optional<Product>& product, BarcodeGeneratorType initialType,
                          QWidget* parent = nullptr);

    // The panel alone in a modal dialog over the window of `over`, its content scrolling within
    // 480 × 700 pixels; a click outside closes it. The dialog is returned for tests.
    static QDialog* showInDialog(QWidget* over, const std::optional<Product>& product, BarcodeGeneratorType type);

    BarcodeGeneratorType type() const { return type_; }
    void setType(BarcodeGeneratorType type);
    QString validationMessage() const { return message_; }
    // The trimmed text, with its check digit added when an EAN-13 is given as twelve digits.
    QString displayData() const;
    bool isValid() const;
    const LabelSettings& settings() const { return settings_; }
    QString infoText() const;
    // The label's box on screen (4 px/mm, clamped) and its code, in pixels.
    int displayWidth() const;
    int displayHeight() const;
    double displayBarcodeWidth() const;
    double displayBarcodeHeight() const;
    // The preview as drawn (the turned label or its placeholder), and the placeholder's text font.
    QSize previewSize() const;
    bool showsPlaceholder() const;
    QFont placeholderFont() const;

    // The turned label at its real size as PNG bytes, or none when it cannot be made.
    std::optional<QByteArray> captureAsBytes() const;
    void exportPng();
    void printCode();

    // The message for a text of the current type: empty when it can be encoded.
    QString validate(const QString& text) const;

private:
    void loadPrintSizes();
    void onDataChanged();
    void refresh();
    LabelContent content() const;

    std::optional<Product> product_;
    BarcodeGeneratorType type_;
    QString message_;
    LabelSettings settings_;

    QComboBox* typeChooser_;
    QLabel* dataCaption_;
    QLineEdit* data_;
    QLabel* error_;
    QLabel* info_;
    QWidget* preview_;
    QPushButton* exportButton_;
    QPushButton* printButton_;
};

} // namespace kestrova
