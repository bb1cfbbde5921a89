#pragma once
// The settings card "Impression": the barcode label's layout (stored as each control is let go,
// with a to-scale preview that follows every move) and the receipt's printing switches, paper
// width and base font size.
#include "core/labels/label_settings.h"

#include <QWidget>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QVBoxLayout;

namespace kestrova {

class LabelPreviewWidget;

class PrintSection : public QWidget {
    Q_OBJECT
public:
    explicit PrintSection(QWidget* parent = nullptr);

    // The slider rows, in screen order.
    enum Slider { Width, Height, Margin, CodeWidth, CodeHeight, BarThickness, NameSize, PriceSize, CodeSize, TextSpacing, kSliders };
    QSlider* slider(Slider s) const { return sliders_[s]; }
    QString valueText(Slider s) const;
    // The name at the left of a slider row and the value at its right.
    QLabel* nameLabel(Slider s) const { return nameTexts_[s]; }
    QLabel* valueTextLabel(Slider s) const { return valueTexts_[s]; }
    QWidget* sliderRow(Slider s) const { return sliderRows_[s]; }
    QCheckBox* showNameBox() const { return showName_; }
    QCheckBox* showPriceBox() const { return showPrice_; }
    QWidget* priceStyleRow() const { return priceStyleRow_; }
    QPushButton* minusButton() const { return minus_; }
    QPushButton* plusButton() const { return plus_; }
    QCheckBox* ticketSwitch() const { return ticket_; }
    QCheckBox* autoPrintSwitch() const { return autoPrint_; }
    QLineEdit* paperField() const { return paper_; }
    QList<QPushButton*> paperChips() const { return chips_; }
    QSlider* fontSlider() const { return fontSlider_; }
    QPushButton* saveReceiptButton() const { return saveReceipt_; }
    const LabelSettings& labelValues() const { return values_; }
    bool isLoading() const;
    // The line shown after a scanner's burst was taken back, or empty.
    QString scanLineText() const;
    static inline const QString kScanIsNoWidth = QStringLiteral("Code scanné ignoré : saisissez la largeur au clavier");
    static inline const QString kScanIsNoValue = QStringLiteral("Code scanné ignoré : réglez l'impression au clavier ou à la souris");

    // "2.5 mm", "3 mm".
    static QString valueLabel(double value, const QString& unit);
    // The leading part of a typed paper width that fits "three digits, a point, one digit".
    static QString paperCharacters(const QString& typed);

    void saveReceipt();

protected:
    void changeEvent(QEvent* event) override;

private:
    // Sizes that follow the text scale: the paper width field, the sample receipt.
    void fitToTextScale();
    void load();
    void build();
    QWidget* makeSliderRow(Slider s);
    QWidget* segmented(const QStringList& labels, const QStringList& values, const QString& current,
                       std::function<void(const QString&)> chosen);
    double& valueOf(Slider s);
    void redraw();
    void setCopies(int copies);

    LabelSettings values_;
    double receiptFont_ = 10;
    bool ticketEnabled_ = true;
    bool autoPrintEnabled_ = true;
    bool saving_ = false;
    bool fitPending_ = false;
    QStackedWidget* stack_;
    QSlider* sliders_[kSliders] = {};
    QLabel* nameTexts_[kSliders] = {};
    QLabel* valueTexts_[kSliders] = {};
    QWidget* sliderRows_[kSliders] = {};
    QCheckBox* showName_ = nullptr;
    QCheckBox* showPrice_ = nullptr;
    QCheckBox* showCode_ = nullptr;
    QWidget* priceStyleRow_ = nullptr;
    QPushButton* minus_ = nullptr;
    QPushButton* plus_ = nullptr;
    QLabel* copies_ = nullptr;
    LabelPreviewWidget* preview_ = nullptr;
    QCheckBox* ticket_ = nullptr;
    QCheckBox* autoPrint_ = nullptr;
    QWidget* autoPrintBox_ = nullptr;
    QLineEdit* paper_ = nullptr;
    QList<QPushButton*> chips_;
    QSlider* fontSlider_ = nullptr;
    QLabel* fontValue_ = nullptr;
    QLabel* sampleTitle_ = nullptr;
    QLabel* sampleLine_ = nullptr;
    QLabel* sampleTotal_ = nullptr;
    QPushButton* saveReceipt_ = nullptr;
    QLabel* scanLine_ = nullptr;
};

} // namespace kestrova
