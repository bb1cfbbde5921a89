/*
 * Edits the data of a QR code, EAN-13 or Code 128 label, previews it, and exports it as PNG or
 * prints it. A change of type or text goes through onDataChanged(), which validates first and then
 * calls refresh() to update the captions, the preview and the two buttons. Preview, export and
 * print all take the same settings and the same content(), so they carry the same data. The
 * settings are read once, at construction, before the first drawing. LabelView needs one display()
 * call before its layout is asked for; the constructor's refresh() makes it.
 */
#include "features/manager/tabs/barcode_generator_panel.h"

#include "core/labels/label_render.h"
#include "core/repositories/config_repository.h"
#include "core/printing/system_printers.h"
#include "core/utils/clock.h"
#include "core/utils/ean13.h"
#include "core/utils/errors.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "shared/widgets/wheel_guard.h"

#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace kestrova {

namespace {

const QColor kBorderGrey(0xBD, 0xBD, 0xBD);
const QColor kGrey(0x9E, 0x9E, 0x9E);

// The label as the screen shows it, 4 pixels per millimetre, turned by the settings; or the
// placeholder of the same box while the data cannot be encoded.
class LabelView : public QWidget {
public:
    explicit LabelView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("labelPreview")); }

    // Replaces the layout as a whole on each call, and the widget takes the size of the turned
    // box, so a rotation of 90° swaps its width and height. The layout is built even for invalid
    // data, because the placeholder needs the same box.
    void display(const LabelSettings& settings, const LabelContent& content, bool valid) {
        settings_ = settings;
        content_ = content;
        valid_ = valid;
        layout_.emplace(settings_, content_, LabelLayout::screenBoxMm(settings_), LabelLayout::kScreenPxPerMm,
                        theme::currentScale());
        setFixedSize(layout_->turnedBoxPx());
        update();
    }
    bool showsLabel() const { return valid_; }
    const LabelLayout& layout() const { return *layout_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!layout_) return;
        QPainter p(this);
        const QRect box(QPoint(0, 0), layout_->turnedBoxPx());
        if (valid_) {
            layout_->paintTurned(p);
            p.setPen(kBorderGrey);
            p.setBrush(Qt::NoBrush);
            // A one pixel pen draws a QRect's right and bottom edges just outside it; taking one
            // pixel off keeps them inside the widget.
            p.drawRect(box.adjusted(0, 0, -1, -1));
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kGrey, 1));
        p.setBrush(Qt::NoBrush);
        // With antialiasing, a line centred on half pixels covers exactly one row of pixels
        // instead of blurring over two.
        p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.setFont(placeholderFont());
        p.drawText(box, Qt::AlignCenter, BarcodeGeneratorPanel::kPlaceholderText);
    }

public:
    // The placeholder's text at the text scale's size where it fits the box, else at the largest
    // size that does: at the largest text a 35 mm label read "révisualisatio".
    QFont placeholderFont() const {
        // A box 140 pixels wide leaves 140 - 2 × 6 = 128 for the text. Before any layout exists,
        // the widget's own width stands in.
        const int room = (layout_ ? layout_->turnedBoxPx().width() : width()) - 2 * kPlaceholderPadding;
        QFont font = theme::scaledFont(13);
        // Goes down one pixel at a time and stops at the least size even if the text is still too
        // wide, which keeps the loop finite and the text legible.
        while (font.pixelSize() > kLeastPlaceholderPixels &&
               QFontMetrics(font).horizontalAdvance(BarcodeGeneratorPanel::kPlaceholderText) > room)
            font.setPixelSize(font.pixelSize() - 1);
        return font;
    }
    static constexpr int kPlaceholderPadding = 6;  // clear of the rounded corners
    static constexpr int kLeastPlaceholderPixels = 8;

private:
    LabelSettings settings_;
    LabelContent content_;
    bool valid_ = false;
    std::optional<LabelLayout> layout_;
};

// The style's standard icon serves where the icon theme is missing or lacks this name.
QIcon themedIcon(const QString& name, QStyle::StandardPixmap fallback, const QWidget* widget) {
    return QIcon::fromTheme(name, widget->style()->standardIcon(fallback));
}

// Rounds to the nearest whole number, halves away from zero: 57.5 reads "58". For display only;
// the layout keeps the exact sizes.
QString wholeNumber(double value) { return QString::number(std::lround(value)); }

} // namespace

// Builds the widgets from top to bottom, then loads the settings and draws. No validation runs
// here, so a panel opened without a barcode shows no error before the user has typed anything.
BarcodeGeneratorPanel::BarcodeGeneratorPanel(const std::optional<Product>& product, BarcodeGeneratorType initialType,
                                             QWidget* parent)
    : QWidget(parent), product_(product), type_(initialType) {
    setObjectName(QStringLiteral("barcodeGeneratorPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("Générateur de codes"), this);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(theme::scaledFont(18, QFont::Bold));
    layout->addWidget(title);

    auto* typeCaption = new QLabel(QStringLiteral("Type de code"), this);
    typeCaption->setTextFormat(Qt::PlainText);
    typeCaption->setFont(theme::scaledFont(12));
    layout->addWidget(typeCaption);
    typeChooser_ = new QComboBox(this);
    typeChooser_->setObjectName(QStringLiteral("typeChooser"));
    // Each item carries its type as data, which the handler below reads. setCurrentIndex() however
    // uses the enum's value as a position, so this list must follow the enum's order.
    for (auto t : {BarcodeGeneratorType::qrCode, BarcodeGeneratorType::ean13, BarcodeGeneratorType::code128})
        typeChooser_->addItem(displayName(t), int(t));
    typeChooser_->setCurrentIndex(int(type_));
    // activated is sent for a choice by the user, not for setCurrentIndex(). That is why setType()
    // calls onDataChanged() itself, and why the two do not run it twice.
    connect(typeChooser_, &QComboBox::activated, this, [this](int index) {
        type_ = BarcodeGeneratorType(typeChooser_->itemData(index).toInt());
        onDataChanged();
    });
    layout->addWidget(typeChooser_);

    dataCaption_ = new QLabel(this);
    dataCaption_->setTextFormat(Qt::PlainText);
    // At the largest text the EAN-13's caption is wider than the dialog, which then scrolled sideways.
    dataCaption_->setWordWrap(true);
    dataCaption_->setFont(theme::scaledFont(12));
    layout->addWidget(dataCaption_);
    // The barcode is passed to the constructor, before textChanged is connected, so filling the
    // field does not count as an edit.
    data_ = new QLineEdit(product_ ? product_->barcode : QString(), this);
    data_->setObjectName(QStringLiteral("dataField"));
    connect(data_, &QLineEdit::textChanged, this, &BarcodeGeneratorPanel::onDataChanged);
    layout->addWidget(data_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("validationMessage"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(theme::scaledFont(12));
    error_->setStyleSheet(QStringLiteral("color: #F44336;"));
    layout->addWidget(error_);

    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("infoLine"));
    info_->setTextFormat(Qt::PlainText);
    info_->setWordWrap(true);
    info_->setFont(theme::scaledFont(11));
    info_->setStyleSheet(QStringLiteral("color: #757575;"));
    layout->addWidget(info_);

    preview_ = new LabelView(this);
    layout->addSpacing(6);
    layout->addWidget(preview_, 0, Qt::AlignHCenter);
    layout->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    exportButton_ = new QPushButton(themedIcon(QStringLiteral("document-save"), QStyle::SP_DialogSaveButton, this),
                                    QStringLiteral("Exporter PNG"), this);
    exportButton_->setObjectName(QStringLiteral("exportPngButton"));
    connect(exportButton_, &QPushButton::clicked, this, &BarcodeGeneratorPanel::exportPng);
    printButton_ = new QPushButton(themedIcon(QStringLiteral("document-print"), QStyle::SP_FileIcon, this),
                                   QStringLiteral("Imprimer"), this);
    printButton_->setObjectName(QStringLiteral("printButton"));
    connect(printButton_, &QPushButton::clicked, this, &BarcodeGeneratorPanel::printCode);
    buttons->addWidget(exportButton_);
    buttons->addWidget(printButton_);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    // A local statement takes microseconds: read before the first drawing, so the dialog is
    // sized for the label it shows.
    loadPrintSizes();
    // Gives the preview its first layout and its size. Before this call layout() would read an
    // empty optional, so nothing may ask for the barcode's size earlier.
    refresh();
    // The code type keeps its choice under the wheel until it is clicked into.
    WheelGuard::guardChildren(this);
    reading_order::apply(this);
}

// Wraps a new panel in a frameless dialog that scrolls when the label is taller than the dialog
// may be. It returns without waiting for the dialog to close.
QDialog* BarcodeGeneratorPanel::showInDialog(QWidget* over, const std::optional<Product>& product,
                                             BarcodeGeneratorType type) {
    auto* dialog = new QDialog(over);
    dialog->setObjectName(QStringLiteral("barcodeGeneratorDialog"));
    dialog->setWindowTitle(QStringLiteral("Générateur de codes"));
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* panel = new BarcodeGeneratorPanel(product, type, scroll);
    scroll->setWidget(panel);
    layout->addWidget(scroll);
    // Measured once the panel is complete, so the hint includes the label at its real size. The
    // scroll bar's width is added to it so that a vertical bar does not take room from the content
    // and cause a sideways one.
    const QSize hint = panel->sizeHint();
    const int scrollBar = dialog->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    dialog->setMaximumSize(kMaxDialogWidth, kMaxDialogHeight);
    // Some room for the validation message, which shows under the field once the data changes.
    dialog->resize(std::min(kMaxDialogWidth, std::max(hint.width() + scrollBar, 440)),
                   std::min(kMaxDialogHeight, hint.height() + 40));
    // With a widget underneath, the barrier opens the dialog. Without one, the dialog is opened
    // here and deletes itself on closing, so the caller must not keep the returned pointer beyond
    // that.
    if (over) {
        TapOutsideBarrier::open(dialog, over, true);
    } else {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    }
    return dialog;
}

void BarcodeGeneratorPanel::loadPrintSizes() {
    try {
        ConfigRepository config;
        // Assigned only when the whole load succeeds: an exception leaves settings_ untouched,
        // never half read.
        settings_ = LabelSettings::load(config);
    } catch (const std::exception& e) {
        // The label is drawn with the default settings.
        qWarning().noquote() << "[BarcodeGenerator] _loadPrintSizes error: " + errorText(e);
    }
}

// type_ is set before onDataChanged(), since the same text can be valid for one type and refused
// for another: "ABC" suits Code 128 but not EAN-13.
void BarcodeGeneratorPanel::setType(BarcodeGeneratorType type) {
    type_ = type;
    typeChooser_->setCurrentIndex(int(type));
    onDataChanged();
}

// Returns the message to show, empty when the text is accepted. Emptiness is tested first, for
// every type. Spaces at the ends are ignored, here as in displayData(), so what is checked is what
// gets encoded.
QString BarcodeGeneratorPanel::validate(const QString& text) const {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("Données requises");
    if (type_ != BarcodeGeneratorType::ean13) return {};
    if (ean13::isDigits(trimmed, 12) || ean13::isDigits(trimmed, 13)) return {};
    return QStringLiteral("EAN-13 : saisir exactement 12 chiffres (le 13ème est calculé)");
}

// The text that is really encoded. Twelve digits of an EAN-13 get their check digit: for
// 123456789012 the odd places add up to 26 and the even ones to 22, 26 + 3 × 22 = 92, and 8 brings
// it to 100, giving 1234567890128. The field itself keeps what was typed.
QString BarcodeGeneratorPanel::displayData() const {
    const QString trimmed = data_->text().trimmed();
    if (type_ == BarcodeGeneratorType::ean13 && ean13::isDigits(trimmed, 12)) return ean13::withCheckDigit(trimmed);
    return trimmed;
}

// The message alone is not enough: it is still empty at opening, when validate() has not run, and
// an empty field would then enable the buttons.
bool BarcodeGeneratorPanel::isValid() const { return message_.isEmpty() && !data_->text().trimmed().isEmpty(); }

QString BarcodeGeneratorPanel::infoText() const {
    QString text = QStringLiteral("Étiquette : ") + wholeNumber(settings_.widthMm) + QStringLiteral("×") +
                   wholeNumber(settings_.heightMm) + QStringLiteral(" mm  │  Copies : ") +
                   QString::number(settings_.printCopies);
    // The rotation is mentioned only when there is one, which keeps the usual line short.
    if (settings_.rotation != 0)
        text += QStringLiteral("  │  Rotation : ") + QString::number(settings_.rotation) + QStringLiteral("°");
    return text + QStringLiteral("  (Paramètres → Impression)");
}

// The width of the label before it is turned, a box of 50 mm giving 200 pixels at 4 per
// millimetre. previewSize() gives the size after the turn, so the two differ at 90°.
int BarcodeGeneratorPanel::displayWidth() const {
    return int(std::lround(LabelLayout::screenBoxMm(settings_).width() * LabelLayout::kScreenPxPerMm));
}

int BarcodeGeneratorPanel::displayHeight() const {
    return int(std::lround(LabelLayout::screenBoxMm(settings_).height() * LabelLayout::kScreenPxPerMm));
}

// The cast holds because the constructor creates preview_ as a LabelView. The layout answers in
// millimetres, hence the conversion to screen pixels.
double BarcodeGeneratorPanel::displayBarcodeWidth() const {
    return static_cast<LabelView*>(preview_)->layout().barcodeWidthMm() * LabelLayout::kScreenPxPerMm;
}

QSize BarcodeGeneratorPanel::previewSize() const { return preview_->size(); }

bool BarcodeGeneratorPanel::showsPlaceholder() const { return !static_cast<LabelView*>(preview_)->showsLabel(); }

QFont BarcodeGeneratorPanel::placeholderFont() const { return static_cast<LabelView*>(preview_)->placeholderFont(); }

double BarcodeGeneratorPanel::displayBarcodeHeight() const {
    return static_cast<LabelView*>(preview_)->layout().barcodeHeightMm() * LabelLayout::kScreenPxPerMm;
}

// Gathers what the label shows, afresh from the field at each call. Without a product the title
// and the price keep their defaults, and only the code's data is set.
LabelContent BarcodeGeneratorPanel::content() const {
    LabelContent c;
    c.type = type_;
    c.encodedText = displayData();
    if (product_) {
        c.title = product_->title;
        c.retailPrice = product_->retailPrice;
    }
    return c;
}

// The message has to be renewed before refresh(), which reads it both for the error line and,
// through isValid(), for the preview and the buttons.
void BarcodeGeneratorPanel::onDataChanged() {
    message_ = validate(data_->text());
    refresh();
}

void BarcodeGeneratorPanel::refresh() {
    const bool ean = type_ == BarcodeGeneratorType::ean13;
    dataCaption_->setText(ean ? QStringLiteral("Données (12 chiffres — checksum auto)")
                              : QStringLiteral("Données à encoder"));
    // A hint for on-screen keyboards only: letters can still be typed or pasted, so validate()
    // remains the real check.
    data_->setInputMethodHints(ean ? Qt::ImhDigitsOnly : Qt::ImhNone);
    error_->setText(message_);
    error_->setVisible(!message_.isEmpty());
    info_->setText(infoText());
    static_cast<LabelView*>(preview_)->display(settings_, content(), isValid());
    exportButton_->setEnabled(isValid());
    printButton_->setEnabled(isValid());
}

// Draws the label anew from the settings and content rather than copying the preview, so the grey
// border of the screen is not taken from it. A failure is logged and gives nullopt.
std::optional<QByteArray> BarcodeGeneratorPanel::captureAsBytes() const {
    try {
        return labelPngBytes(settings_, content(), theme::currentScale());
    } catch (const std::exception& e) {
        qWarning().noquote() << "[BarcodeGenerator] _captureAsBytes error: " + errorText(e);
        return std::nullopt;
    }
}

// Every failure inside the try, whether of the folder or the file, is thrown as an exception, so
// one handler logs it and shows it to the user.
void BarcodeGeneratorPanel::exportPng() {
    if (!isValid()) return;
    const std::optional<QByteArray> bytes = captureAsBytes();
    if (!bytes) return;
    try {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!QDir().mkpath(folder)) throw std::runtime_error("dossier introuvable : " + folder.toStdString());
        // The time in milliseconds is passed along with the data for the file's name, so it is
        // taken at the moment of the export, not when the panel opened.
        const QString path = folder + QLatin1Char('/') + labelFileName(displayData(), Clock::now().toMSecsSinceEpoch());
        // QSaveFile writes to a temporary file and puts it in place on commit(). A full disk or a
        // short write therefore leaves no truncated PNG under the final name.
        QSaveFile file(path);
        // The tests run from left to right and stop at the first failure, so commit() is reached
        // only after all the bytes were accepted.
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        SnackBar::show(this, QStringLiteral("PNG exporté : ") + QDir::toNativeSeparators(path), SnackBar::Kind::Success);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[BarcodeGenerator] _exportPng error: " + errorText(e);
        SnackBar::show(this, QStringLiteral("Erreur export PNG : ") + errorText(e), SnackBar::Kind::Error);
    }
}

// Hands the print system two callbacks: one paints the pages on the chosen device, the other hears
// the outcome.
void BarcodeGeneratorPanel::printCode() {
    if (!isValid()) return;
    // Copied now and captured by value: the painting then depends neither on the panel still
    // existing nor on edits made after the click.
    const LabelSettings settings = settings_;
    const LabelContent label = content();
    const double textScale = theme::currentScale();
    QPointer<BarcodeGeneratorPanel> self(this);
    try {
        SystemPrinters::current().printWithDialog(
            this, QStringLiteral("Etiquette_") + label.encodedText,
            [settings, label, textScale](QPagedPaintDevice& device) {
                return paintLabelPages(device, settings, label, textScale);
            },
            [self](PrintOutcome outcome) {
                // Only a failed print is reported, and only while the panel still exists, since
                // the message needs it as its parent. Any other outcome passes without a message.
                if (self && outcome == PrintOutcome::Failed)
                    SnackBar::show(self, QStringLiteral("Erreur impression : l'étiquette n'a pas pu être imprimée"),
                                   SnackBar::Kind::Error);
            });
    } catch (const std::exception& e) {
        // Catches what is thrown while the dialog is being started; a failure of the print itself
        // comes through the outcome above.
        qWarning().noquote() << "[BarcodeGenerator] _printCode error: " + errorText(e);
        SnackBar::show(this, QStringLiteral("Erreur impression : ") + errorText(e), SnackBar::Kind::Error);
    }
}

} // namespace kestrova
