/*
 * Reads the label and receipt settings, builds a form from them and writes the changes back.
 * stack_ starts on a progress page; load() reads the settings into members, has build() create the
 * controls, and only then turns to the form. A label control changes values_, calls redraw() and
 * stores its own setting, a slider when it is let go; the receipt's width and font size wait for
 * saveReceipt(). redraw() derives what is shown from the members and the width field, and needs
 * the widgets build() creates.
 */
#include "features/manager/widgets/print_section.h"

#include "core/labels/barcode_generator_type.h"
#include "core/models/product.h"
#include "core/repositories/config_repository.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "features/manager/tabs/barcode_generator_panel.h"
#include "features/manager/widgets/label_preview_widget.h"
#include "features/manager/widgets/scan_line.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/suffix_line_edit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QPointer>
#include <QCheckBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace kestrova {

namespace {

// A slider counts whole positions, and its value is minimum + position * step: margins from 0 to
// 10 by 0.5 have positions 0 to 20, and position 5 is 2.5 mm. The rows of the table below are
// indexed by the Slider enumerators, so both must keep the same order. The store pointer lets one
// handler write ten different settings.
struct SliderRange {
    const char* label;
    double minimum;
    double maximum;
    double step;
    const char* unit;
    void (ConfigRepository::*store)(double);
};

// The slider rows of the label, in screen order; each stores its value when it is let go.
const SliderRange kSliderRanges[PrintSection::kSliders] = {
    {"Largeur étiquette", 10, 80, 1, "mm", &ConfigRepository::setLabelWidth},
    {"Hauteur étiquette", 10, 100, 1, "mm", &ConfigRepository::setLabelHeight},
    {"Marges", 0, 10, 0.5, "mm", &ConfigRepository::setLabelMargin},
    {"Largeur du code (%)", 30, 100, 5, "%", &ConfigRepository::setBarcodeWidthPercent},
    {"Hauteur du code-barres", 3, 30, 0.5, "mm", &ConfigRepository::setBarcodeHeightMm},
    {"Épaisseur barre", 0.5, 3, 0.5, "px", &ConfigRepository::setBarcodeBarThickness},
    {"  Taille police (nom)", 5, 20, 1, "pt", &ConfigRepository::setFontSizeName},
    {"  Taille police (prix)", 5, 20, 1, "pt", &ConfigRepository::setFontSizePrice},
    {"  Taille police (code)", 5, 20, 1, "pt", &ConfigRepository::setFontSizeCode},
    {"Espacement texte-code", 0, 10, 0.5, "mm", &ConfigRepository::setBarcodeTextSpacing},
};

QLabel* plain(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A label as wide as the widest of the texts it can show, measured in the font it is drawn with
// (the style sheet's, at the current text scale) each time its layout asks, and never narrower
// than its usual width at that scale. A fixed width cut the values at the largest text from the
// left ("35 mm" read "5 mm") and the slider names at the right ("Largeur étiquett").
class WidestTextLabel : public QLabel {
public:
    // The list must hold the longest text the label will be given: with a fixed width policy the
    // layout does not widen it for a longer one.
    WidestTextLabel(QStringList texts, int usualWidth) : texts_(std::move(texts)), usualWidth_(usualWidth) {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return {widest(), QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {widest(), QLabel::minimumSizeHint().height()}; }

private:
    int widest() const {
        // Measured again only when the font changes: the layout asks at every pass.
        const QString fontKey = font().key();
        // measuredFor_ starts empty and so differs from a real font's key: the first call
        // measures.
        if (fontKey != measuredFor_) {
            const QFontMetrics metrics = fontMetrics();
            widestText_ = 0;
            for (const QString& t : texts_) widestText_ = std::max(widestText_, metrics.horizontalAdvance(t));
            measuredFor_ = fontKey;
        }
        const int text = widestText_;
        const QMargins around = contentsMargins();
        // A pixel or two of the last glyph's overhang, which the advance leaves out.
        const int needed = text + 2 * margin() + around.left() + around.right() + 2;
        // The larger of the usual and the needed width: a scaled usual width of 64 pixels and a
        // widest text of 70 without margins give 72.
        return std::max(theme::scaledPixels(usualWidth_), needed);
    }

    QStringList texts_;
    int usualWidth_;
    mutable QString measuredFor_;
    mutable int widestText_ = 0;
};

// Every slider's name, so that the names are as wide as the widest and the sliders line up.
const QStringList& sliderNames() {
    static const QStringList names = [] {
        QStringList all;
        for (const SliderRange& r : kSliderRanges) all << QString::fromUtf8(r.label);
        return all;
    }();
    return names;
}

// Every value any slider can show, so that the value columns are alike and the sliders end alike.
const QStringList& sliderValues() {
    static const QStringList values = [] {
        QStringList all;
        // Both ends are included: 0.5 to 3 by 0.5 gives i from 0 to 5, six texts. The quotient is
        // rounded, not cut, so a result just under a whole number does not lose the last value.
        // Texts that occur in several rows do no harm, as only the widest counts.
        for (const SliderRange& r : kSliderRanges)
            for (int i = 0; i <= int(std::lround((r.maximum - r.minimum) / r.step)); ++i)
                all << PrintSection::valueLabel(r.minimum + i * r.step, QString::fromUtf8(r.unit));
        return all;
    }();
    return values;
}

QLabel* groupTitle(const QString& text) {
    auto* label = plain(text);
    label->setFont(theme::scaledFont(12, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    return label;
}

QLabel* subTitle(const QString& text) {
    auto* label = plain(text);
    label->setFont(theme::scaledFont(13, QFont::DemiBold));
    return label;
}

QCheckBox* switchBox(const QString& text) {
    auto* box = new QCheckBox(text);
    box->setFont(theme::scaledFont(13));
    return box;
}

// A stored failure is logged by the repository; the screen keeps the new value.
template <typename Store>
void storeQuietly(Store&& store) {
    // The repository is opened inside the try, so a failure to open it is logged like a failed
    // write and does not leave the signal handler.
    try {
        ConfigRepository config;
        store(config);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[PrintSection] store error: ") + errorText(e);
    }
}

} // namespace

// A whole number loses its decimals and the others show one: 35 reads "35 mm", 2.5 reads "2.5 mm".
// One decimal is enough because the finest step is 0.5.
QString PrintSection::valueLabel(double value, const QString& unit) {
    const QString number = std::floor(value) == value ? QString::number(qint64(value)) : QString::number(value, 'f', 1);
    return number + QLatin1Char(' ') + unit;
}

// Keeps the longest start of the text that fits the pattern: "210.55" becomes "210.5", "80,5"
// becomes "80" and "abc" becomes empty. Each part is optional, so the pattern matches even then.
// The range is left to saveReceipt().
QString PrintSection::paperCharacters(const QString& typed) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{0,3}\\.?\\d{0,1}"));
    return pattern.match(typed).captured(0);
}

PrintSection::PrintSection(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(stack_);
    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(120);
    auto* loading = new QWidget;
    (new QHBoxLayout(loading))->addWidget(progress, 0, Qt::AlignCenter);
    // The progress page must be added first: isLoading() and load() rely on it being page 0 and
    // the form page 1.
    stack_->addWidget(loading);
    load();
}

// Also true after a failed load, as the stack then stays on page 0.
bool PrintSection::isLoading() const { return stack_->currentIndex() == 0; }

// Everything is read before build() runs, because build() puts the values into the controls. A
// throw on the way leaves the stack on the progress page. One run per section: a second would add
// a second form and append the chips again.
void PrintSection::load() {
    try {
        ConfigRepository config;
        values_ = LabelSettings::load(config);
        // Kept in no member: from here on the text of paper_ is the width, and redraw() and
        // saveReceipt() parse it from there.
        const double paper = config.getReceiptPaperWidth();
        receiptFont_ = config.getReceiptFontSize();
        autoPrintEnabled_ = config.getAutoPrintReceipt();
        ticketEnabled_ = config.getTicketPrintingEnabled();
        build();
        // Shown in whole millimetres: a stored 79.6 reads "80", and a save writes what the field
        // shows.
        paper_->setText(QString::number(std::round(paper), 'f', 0));
        stack_->setCurrentIndex(1);
        // setText() emits no textEdited, so the chips still stand where the redraw inside build()
        // put them, for an empty field.
        redraw();
    } catch (const std::exception& e) {
        // Unread settings are not offered for editing: the progress indicator stays.
        qWarning().noquote() << QStringLiteral("[PrintSection] load error: ") + errorText(e);
    }
}

// Returns a reference, so one handler can read and write the field behind a slider. TextSpacing
// leaves the switch and is answered by the last line; kSliders is the number of sliders, not one
// of them.
double& PrintSection::valueOf(Slider s) {
    switch (s) {
    case Width: return values_.widthMm;
    case Height: return values_.heightMm;
    case Margin: return values_.marginMm;
    case CodeWidth: return values_.barcodeWidthPercent;
    case CodeHeight: return values_.barcodeHeightMm;
    case BarThickness: return values_.barThickness;
    case NameSize: return values_.fontSizeName;
    case PriceSize: return values_.fontSizePrice;
    case CodeSize: return values_.fontSizeCode;
    case TextSpacing:
    case kSliders: break;
    }
    return values_.textSpacingMm;
}

QString PrintSection::valueText(Slider s) const { return valueTexts_[s]->text(); }

// Ties one member of values_ to an integer slider and fills the arrays redraw() reads. The code
// height runs from 3 to 30 by 0.5, so it has 54 steps; a stored 12.5 gives position (12.5 - 3) /
// 0.5 = 19, and position 19 gives 3 + 19 * 0.5 = 12.5 again.
QWidget* PrintSection::makeSliderRow(Slider s) {
    const SliderRange& range = kSliderRanges[s];
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new WidestTextLabel(sliderNames(), 190);
    label->setText(QString::fromUtf8(range.label));
    label->setFont(theme::scaledFont(13));
    auto* slider = new QSlider(Qt::Horizontal);
    const int steps = int(std::lround((range.maximum - range.minimum) / range.step));
    slider->setRange(0, steps);
    // One position for a page key or a click on the track; the default of 10 would cross half of
    // the margins' 20 positions at once.
    slider->setPageStep(1);
    // A stored value beyond the slider's end (the getter allows more) shows at that end.
    const double current = std::clamp(valueOf(s), range.minimum, range.maximum);
    // A stored value between two steps goes to the nearer one: margins of 2.3 give 4.6, so
    // position 5.
    slider->setValue(int(std::lround((current - range.minimum) / range.step)));
    auto* value = new WidestTextLabel(sliderValues(), 64);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setFont(theme::scaledFont(12, QFont::Medium));
    layout->addWidget(label);
    layout->addWidget(slider, 1);
    layout->addWidget(value);
    sliders_[s] = slider;
    nameTexts_[s] = label;
    valueTexts_[s] = value;
    sliderRows_[s] = row;
    // Runs at every step of a drag, so the preview follows the slider while nothing is written
    // yet.
    connect(slider, &QSlider::valueChanged, this, [this, s](int index) {
        valueOf(s) = kSliderRanges[s].minimum + index * kSliderRanges[s].step;
        redraw();
    });
    // Stored when let go (a click on the track or a key moves it without a press: stored at once).
    const auto store = [this, s] {
        const double v = valueOf(s);
        storeQuietly([&](ConfigRepository& c) { (c.*kSliderRanges[s].store)(v); });
    };
    connect(slider, &QSlider::sliderReleased, this, store);
    // Qt emits actionTriggered before the slider takes its new value. The queued call stores after
    // valueChanged has updated values_, and is dropped if the slider is destroyed first. A drag is
    // left out here and stored by sliderReleased.
    connect(slider, &QSlider::actionTriggered, this, [slider, store](int action) {
        if (action != QAbstractSlider::SliderMove && !slider->isSliderDown())
            QMetaObject::invokeMethod(slider, store, Qt::QueuedConnection);
    });
    return row;
}

// labels and values run in parallel: button i shows labels[i] and hands values[i] to the callback.
// A current value that is not in the list leaves the buttons unchecked until one is clicked.
QWidget* PrintSection::segmented(const QStringList& labels, const QStringList& values, const QString& current,
                                 std::function<void(const QString&)> chosen) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* group = new QButtonGroup(box);
    group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QPushButton(labels[i]);
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setChecked(values[i] == current);
        b->setProperty("segment", values[i]);
        group->addButton(b, i);
        layout->addWidget(b);
    }
    layout->addStretch(1);
    // The list and the callback are captured by value, as the parameters are gone when a button is
    // clicked. The id is the index given to addButton().
    connect(group, &QButtonGroup::idClicked, this, [values, chosen](int id) { chosen(values.at(id)); });
    return box;
}

// Each control gets its loaded value before its signal is connected, so building the form writes
// no setting and calls no handler before the widgets exist that redraw() touches. The first redraw
// is the one in fitToTextScale() at the end, when every widget is in place.
void PrintSection::build() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* heading = subTitle(QStringLiteral("Étiquettes code-barres"));
    layout->addWidget(heading);

    layout->addWidget(groupTitle(QStringLiteral("Dimensions étiquette")));
    for (Slider s : {Width, Height, Margin}) layout->addWidget(makeSliderRow(s));

    layout->addWidget(groupTitle(QStringLiteral("Code-barres")));
    for (Slider s : {CodeWidth, CodeHeight, BarThickness}) layout->addWidget(makeSliderRow(s));
    auto* position = new QHBoxLayout;
    position->addWidget(plain(QStringLiteral("Position")));
    position->addWidget(segmented({QStringLiteral("Haut"), QStringLiteral("Centre"), QStringLiteral("Bas")},
                                  {QStringLiteral("top"), QStringLiteral("center"), QStringLiteral("bottom")},
                                  values_.barcodePosition, [this](const QString& v) {
                                      values_.barcodePosition = v;
                                      redraw();
                                      storeQuietly([&](ConfigRepository& c) { c.setBarcodePosition(v); });
                                  }), 1);
    layout->addLayout(position);

    layout->addWidget(groupTitle(QStringLiteral("Texte")));
    showName_ = switchBox(QStringLiteral("Afficher le nom du produit"));
    showName_->setChecked(values_.showProductName);
    layout->addWidget(showName_);
    layout->addWidget(makeSliderRow(NameSize));
    showPrice_ = switchBox(QStringLiteral("Afficher le prix"));
    showPrice_->setChecked(values_.showPrice);
    layout->addWidget(showPrice_);
    layout->addWidget(makeSliderRow(PriceSize));
    // A widget and not a bare layout, because redraw() hides the whole row with the price.
    priceStyleRow_ = new QWidget;
    auto* style = new QHBoxLayout(priceStyleRow_);
    style->setContentsMargins(16, 0, 0, 0);
    style->addWidget(plain(QStringLiteral("Style")));
    style->addWidget(segmented({QStringLiteral("Normal"), QStringLiteral("Gras"), QStringLiteral("Très gras")},
                               {QStringLiteral("normal"), QStringLiteral("bold"), QStringLiteral("extra_bold")},
                               values_.priceFontWeight, [this](const QString& v) {
                                   values_.priceFontWeight = v;
                                   redraw();
                                   storeQuietly([&](ConfigRepository& c) { c.setPriceFontWeight(v); });
                               }), 1);
    layout->addWidget(priceStyleRow_);
    showCode_ = switchBox(QStringLiteral("Afficher le texte du code"));
    showCode_->setChecked(values_.showCodeText);
    layout->addWidget(showCode_);
    layout->addWidget(makeSliderRow(CodeSize));
    layout->addWidget(makeSliderRow(TextSpacing));
    connect(showName_, &QCheckBox::toggled, this, [this](bool on) {
        values_.showProductName = on;
        redraw();
        storeQuietly([&](ConfigRepository& c) { c.setShowProductName(on); });
    });
    connect(showPrice_, &QCheckBox::toggled, this, [this](bool on) {
        values_.showPrice = on;
        redraw();
        storeQuietly([&](ConfigRepository& c) { c.setShowPrice(on); });
    });
    connect(showCode_, &QCheckBox::toggled, this, [this](bool on) {
        values_.showCodeText = on;
        redraw();
        storeQuietly([&](ConfigRepository& c) { c.setShowCodeText(on); });
    });
    auto* alignment = new QHBoxLayout;
    alignment->addWidget(plain(QStringLiteral("Alignement")));
    alignment->addWidget(segmented({QStringLiteral("Gauche"), QStringLiteral("Centre"), QStringLiteral("Droite")},
                                   {QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right")},
                                   values_.textAlignment, [this](const QString& v) {
                                       values_.textAlignment = v;
                                       redraw();
                                       storeQuietly([&](ConfigRepository& c) { c.setTextAlignment(v); });
                                   }), 1);
    layout->addLayout(alignment);

    layout->addWidget(groupTitle(QStringLiteral("Impression")));
    auto* copies = new QHBoxLayout;
    copies->addWidget(plain(QStringLiteral("Nombre de copies")));
    minus_ = new QPushButton(QStringLiteral("−"));
    plus_ = new QPushButton(QStringLiteral("+"));
    QStringList counts;
    // The same 1 to 10 that setCopies() clamps to; a wider range there needs its texts here.
    for (int n = 1; n <= 10; ++n) counts << QString::number(n);
    copies_ = new WidestTextLabel(counts, 36);
    copies_->setAlignment(Qt::AlignCenter);
    copies_->setFont(theme::scaledFont(15, QFont::Bold));
    for (QPushButton* b : {minus_, plus_}) b->setAutoDefault(false);
    copies->addStretch(1);
    copies->addWidget(minus_);
    copies->addWidget(copies_);
    copies->addWidget(plus_);
    layout->addLayout(copies);
    connect(minus_, &QPushButton::clicked, this, [this] { setCopies(values_.printCopies - 1); });
    connect(plus_, &QPushButton::clicked, this, [this] { setCopies(values_.printCopies + 1); });
    auto* rotation = new QHBoxLayout;
    rotation->addWidget(plain(QStringLiteral("Rotation étiquette")));
    rotation->addWidget(segmented({QStringLiteral("0°"), QStringLiteral("90°"), QStringLiteral("180°"), QStringLiteral("270°")},
                                  {QStringLiteral("0"), QStringLiteral("90"), QStringLiteral("180"), QStringLiteral("270")},
                                  QString::number(values_.rotation), [this](const QString& v) {
                                      values_.rotation = v.toInt();
                                      redraw();
                                      storeQuietly([&](ConfigRepository& c) { c.setLabelRotation(v.toInt()); });
                                  }), 1);
    layout->addLayout(rotation);

    layout->addWidget(plain(QStringLiteral("Aperçu de l'étiquette :")));
    preview_ = new LabelPreviewWidget(values_);
    layout->addWidget(preview_, 0, Qt::AlignHCenter);
    auto* test = new QPushButton(QStringLiteral("Imprimer test"));
    test->setAutoDefault(false);
    layout->addWidget(test, 0, Qt::AlignHCenter);
    // Opens the generator panel in a dialog, for a QR code and with std::nullopt as its second
    // argument; this handler prints nothing itself.
    connect(test, &QPushButton::clicked, this, [this] {
        BarcodeGeneratorPanel::showInDialog(this, std::nullopt, BarcodeGeneratorType::qrCode);
    });

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    layout->addWidget(rule);
    layout->addWidget(subTitle(QStringLiteral("Ticket de caisse")));
    ticket_ = switchBox(QStringLiteral("Impression du ticket"));
    ticket_->setChecked(ticketEnabled_);
    layout->addWidget(ticket_);
    auto* ticketNote = plain(QStringLiteral("Activé : un ticket est produit à chaque vente (selon le réglage ci-dessous).\n"
                                            "Désactivé : aucune impression, quel que soit le réglage ci-dessous."));
    ticketNote->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    layout->addWidget(ticketNote);
    autoPrintBox_ = new QWidget;
    auto* autoLayout = new QVBoxLayout(autoPrintBox_);
    autoLayout->setContentsMargins(0, 0, 0, 0);
    autoPrint_ = switchBox(QStringLiteral("Impression automatique du ticket"));
    autoPrint_->setChecked(autoPrintEnabled_);
    autoLayout->addWidget(autoPrint_);
    auto* autoNote = plain(QStringLiteral("Activé : impression silencieuse vers l'imprimante par défaut.\n"
                                          "Désactivé : fenêtre de sélection Windows à chaque impression."));
    autoNote->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    autoLayout->addWidget(autoNote);
    // The effect dims the switch and its note together. The box owns it, and redraw() casts it
    // back to this type unchecked, so another kind of effect must not be set here.
    autoPrintBox_->setGraphicsEffect(new QGraphicsOpacityEffect(autoPrintBox_));
    layout->addWidget(autoPrintBox_);
    connect(ticket_, &QCheckBox::toggled, this, [this](bool on) {
        ticketEnabled_ = on;
        redraw();
        storeQuietly([&](ConfigRepository& c) { c.setTicketPrintingEnabled(on); });
    });
    connect(autoPrint_, &QCheckBox::toggled, this, [this](bool on) {
        autoPrintEnabled_ = on;
        storeQuietly([&](ConfigRepository& c) { c.setAutoPrintReceipt(on); });
    });

    layout->addWidget(plain(QStringLiteral("Largeur du papier")));
    auto* chips = new QHBoxLayout;
    const struct {
        const char* text;
        int value;
    } chipChoices[] = {{"58 mm  (petit rouleau)", 58}, {"80 mm  (rouleau standard)", 80}, {"A4  (210 mm)", 210}};
    for (const auto& c : chipChoices) {
        auto* chip = new QPushButton(QString::fromUtf8(c.text));
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        chip->setProperty("paperWidth", c.value);
        chips_.append(chip);
        chips->addWidget(chip);
        // The click toggles the chip by itself; redraw() then sets all chips from the field, so a
        // click on the checked chip leaves it checked. The width is not stored until
        // saveReceipt().
        connect(chip, &QPushButton::clicked, this, [this, value = c.value] {
            paper_->setText(QString::number(value));
            redraw();
        });
    }
    chips->addStretch(1);
    layout->addLayout(chips);
    auto* custom = new QHBoxLayout;
    auto* customLabel = plain(QStringLiteral("Valeur personnalisée : "));
    customLabel->setWordWrap(false);
    custom->addWidget(customLabel, 0, Qt::AlignTop);
    auto* paper = new SuffixLineEdit;
    paper->setSuffix(QStringLiteral("mm"));
    paper->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    paper->setObjectName(QStringLiteral("paperWidthField"));
    paper_ = paper;
    // textEdited comes from typing and not from setText(), so the correction does not call this
    // again. The text is replaced only when it differs, since setText() moves the cursor to the
    // end.
    connect(paper_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString kept = paperCharacters(text);
        if (kept != text) paper_->setText(kept);
        redraw();
    });
    auto* fieldBox = new QVBoxLayout;
    fieldBox->addWidget(paper_);
    auto* maxNote = plain(QStringLiteral("max 210"));
    maxNote->setWordWrap(false);
    maxNote->setStyleSheet(QStringLiteral("color: %1;").arg(palette::grey.name()));
    fieldBox->addWidget(maxNote);
    custom->addLayout(fieldBox);
    custom->addStretch(1);
    layout->addLayout(custom);

    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(plain(QStringLiteral("Taille de police de base")), 1);
    fontValue_ = plain({});
    fontValue_->setWordWrap(false);
    fontValue_->setFont(theme::scaledFont(15, QFont::Bold));
    fontRow->addWidget(fontValue_);
    layout->addLayout(fontRow);
    fontSlider_ = new QSlider(Qt::Horizontal);
    fontSlider_->setRange(7, 16);
    // Only the slider is held to 7 to 16 and a whole number: 9.5 shows at 10, while receiptFont_
    // keeps 9.5 until the slider moves.
    fontSlider_->setValue(int(std::lround(std::clamp(receiptFont_, 7.0, 16.0))));
    layout->addWidget(fontSlider_);
    connect(fontSlider_, &QSlider::valueChanged, this, [this](int size) {
        receiptFont_ = size;
        redraw();
    });

    auto* sample = new QFrame;
    sample->setObjectName(QStringLiteral("sampleReceipt"));
    sample->setStyleSheet(QStringLiteral("QFrame#sampleReceipt { background: white; border: 1px solid #E0E0E0; border-radius: 6px; }"
                                         " QLabel { color: black; }"));
    auto* sampleLayout = new QVBoxLayout(sample);
    sampleLayout->setContentsMargins(12, 8, 12, 8);
    sampleTitle_ = plain(QStringLiteral("MON COMMERCE"));
    sampleTitle_->setAlignment(Qt::AlignHCenter);
    sampleLine_ = plain(QStringLiteral("1 x Eau minérale 1.5L…….. 50 DA"));
    sampleTotal_ = plain(QStringLiteral("TOTAL TTC            1 250 DA"));
    for (QLabel* l : {sampleTitle_, sampleLine_, sampleTotal_}) sampleLayout->addWidget(l);
    layout->addWidget(sample);

    saveReceipt_ = new QPushButton(QStringLiteral("Sauvegarder ticket de caisse"));
    saveReceipt_->setProperty("role", "primary");
    saveReceipt_->setAutoDefault(false);
    layout->addWidget(saveReceipt_, 0, Qt::AlignLeft);
    connect(saveReceipt_, &QPushButton::clicked, this, &PrintSection::saveReceipt);
    scanLine_ = makeScanLine();
    layout->addWidget(scanLine_);
    stack_->addWidget(page);
    // A scanner's burst in the paper width would stay there as a width nobody meant: it is taken
    // back, and its Enter saves nothing.
    ScanEnterGuard::install(page, {}, [this](QWidget* field) {
        scanLine_->setText(field == paper_ ? kScanIsNoWidth : kScanIsNoValue);
        scanLine_->show();
        redraw();  // the chips follow the width the field shows again
    });
    reading_order::apply(this);
    fitToTextScale();
}

void PrintSection::fitToTextScale() {
    // paper_ is null until build() creates it: a font or style change can reach a section whose
    // load failed, and redraw() would then meet widgets that do not exist.
    if (!paper_) return;
    // The suffix measured again in the new font, then the widest width the field takes.
    auto* paper = static_cast<SuffixLineEdit*>(paper_);
    paper->setSuffix(paper->suffix());
    paper->setFixedWidth(theme::fieldWidthFor(paper, QStringLiteral("210.5"), 90));
    redraw();  // the sample receipt's sizes follow the scale
}

void PrintSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new text scale reaches the section as a new style and font; it is fitted once the new
    // fonts are in place, however many of those come.
    if ((event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) && !fitPending_) {
        // The first change schedules the fit and the others find the flag set, so a style and a
        // font event in one go give one fit.
        fitPending_ = true;
        QTimer::singleShot(0, this, [this] {
            // Reset before the fit, so a change that arrives during it schedules another.
            fitPending_ = false;
            fitToTextScale();
        });
    }
}

// Both buttons pass the neighbour of the current count and rely on the clamp: at 10, plus asks for
// 11 and gets 10.
void PrintSection::setCopies(int copies) {
    values_.printCopies = std::clamp(copies, 1, 10);
    redraw();
    const int stored = values_.printCopies;
    storeQuietly([&](ConfigRepository& c) { c.setPrintCopies(stored); });
}

// Writes the whole form from the members, so it can run after a change without knowing which. It
// starts no loop: the chips' setChecked() emits toggled, and they are connected to clicked.
void PrintSection::redraw() {
    for (int i = 0; i < kSliders; ++i) valueTexts_[i]->setText(valueLabel(valueOf(Slider(i)), QString::fromUtf8(kSliderRanges[i].unit)));
    sliderRows_[NameSize]->setVisible(values_.showProductName);
    sliderRows_[PriceSize]->setVisible(values_.showPrice);
    priceStyleRow_->setVisible(values_.showPrice);
    sliderRows_[CodeSize]->setVisible(values_.showCodeText);
    copies_->setText(QString::number(values_.printCopies));
    minus_->setEnabled(values_.printCopies > 1);
    plus_->setEnabled(values_.printCopies < 10);
    preview_->setValues(values_);
    preview_->setQuarterTurns(values_.quarterTurns());
    // Off, ticket printing leaves the automatic switch dimmed and deaf, its value kept.
    static_cast<QGraphicsOpacityEffect*>(autoPrintBox_->graphicsEffect())->setOpacity(ticketEnabled_ ? 1.0 : 0.4);
    autoPrint_->setEnabled(ticketEnabled_);
    // Text that does not parse, such as an empty field, counts as 80 for the chips only;
    // saveReceipt() refuses it.
    const double width = parseDecimal(paper_->text()).value_or(80);
    // A chip is checked when the width is less than 1 mm away: 80.5 checks the 80 chip, 81 checks
    // none. The chips form no exclusive group, so all of them can be off.
    for (QPushButton* chip : std::as_const(chips_))
        chip->setChecked(std::fabs(width - chip->property("paperWidth").toDouble()) < 1);
    fontValue_->setText(QStringLiteral("%1 pt").arg(int(std::lround(receiptFont_))));
    // The application's style sheet gives every label its size, which a font set on the label
    // does not outweigh: the sample carries its sizes in a sheet of its own, at the text scale.
    auto sampleSheet = [this](double points, bool bold) {
        // A base of 9 with the title's 4 on top at a scale of 1.5 gives (9 + 4) * 1.5, written as
        // "19.5pt".
        return QStringLiteral("font-family: \"Courier\"; font-size: %1pt; font-weight: %2;")
            .arg(QString::number(points * theme::currentScale(), 'f', 1), bold ? QStringLiteral("700") : QStringLiteral("400"));
    };
    // Set only when it changes: a sheet set again polishes the label again, at every slider move.
    const auto restyle = [](QLabel* label, const QString& sheet) {
        if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
    };
    restyle(sampleTitle_, sampleSheet(receiptFont_ + 4, true));
    restyle(sampleLine_, sampleSheet(receiptFont_, false));
    restyle(sampleTotal_, sampleSheet(receiptFont_ + 2, true));
}

void PrintSection::saveReceipt() {
    if (saving_) return;
    scanLine_->hide();  // told once: the next save clears it
    const std::optional<double> width = parseDecimal(paper_->text());
    // The empty result is tested first, so the comparisons never read a missing value. Both limits
    // are allowed: 48 and 210 pass, 210.5 does not.
    if (!width || *width < 48 || *width > 210) {
        SnackBar::show(this, QStringLiteral("Largeur papier : valeur entre 48 et 210 mm"), SnackBar::Kind::Error);
        return;
    }
    // Disabled, the focused button would hand the keyboard to the next control: it comes back.
    const QPointer<QWidget> had = QApplication::focusWidget();
    if (qobject_cast<QAbstractButton*>(had.data())) had->clearFocus();  // else the page scrolls to the next field
    saving_ = true;
    saveReceipt_->setEnabled(false);
    // The success message comes only after both writes. If the width fails, the font size is not
    // written.
    try {
        ConfigRepository config;
        config.setReceiptPaperWidth(*width);
        config.setReceiptFontSize(receiptFont_);
        SnackBar::show(this, QStringLiteral("Paramètres ticket sauvegardés"), SnackBar::Kind::Success, 2000);
    } catch (const std::exception& e) {
        SnackBar::show(this, QStringLiteral("Erreur : ") + errorText(e), SnackBar::Kind::Error);
    }
    saving_ = false;
    saveReceipt_->setEnabled(true);
    // The save button must be enabled again before this line, or it would be passed over as
    // disabled. The focus is handed back only to a widget that still exists and does not have it
    // already.
    if (had && had->isEnabled() && QApplication::focusWidget() != had) had->setFocus(Qt::OtherFocusReason);
}

// Asks isHidden() and not isVisible(), so the text is returned even while the section itself is
// off screen. Before build() has made the line, the answer is empty.
QString PrintSection::scanLineText() const { return scanLine_ && !scanLine_->isHidden() ? scanLine_->text() : QString(); }

} // namespace kestrova
