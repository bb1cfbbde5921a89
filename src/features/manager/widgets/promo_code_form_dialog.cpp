#include "features/manager/widgets/promo_code_form_dialog.h"

#include "core/database/pg_connection.h"
#include "core/repositories/customer_repository.h"
#include "core/repositories/promo_code_repository.h"
#include "core/utils/clock.h"
#include "core/utils/decimal.h"
#include "core/utils/errors.h"
#include "core/utils/formatters.h"
#include "shared/theme/theme.h"
#include "shared/widgets/french_calendar.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/suffix_line_edit.h"
#include "shared/widgets/tap_outside_barrier.h"
#include "shared/widgets/wheel_guard.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QAbstractItemView>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrova {

namespace {

const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
const QDate kFirstDay(2020, 1, 1);
const QDate kLastDay(2100, 1, 1);

QPixmap dice() {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x21, 0x96, 0xF3), 1.6));
    p.drawRoundedRect(QRectF(2, 2, 14, 14), 3, 3);
    p.setBrush(QColor(0x21, 0x96, 0xF3));
    for (const QPointF& dot : {QPointF(6, 6), QPointF(9, 9), QPointF(12, 12)}) p.drawEllipse(dot, 1.2, 1.2);
    return pixmap;
}

QPixmap calendarIcon() {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x75, 0x75, 0x75), 1.4));
    p.drawRoundedRect(QRectF(2, 3.5, 14, 12.5), 2, 2);
    p.drawLine(QPointF(2, 7.5), QPointF(16, 7.5));
    p.drawLine(QPointF(6, 2), QPointF(6, 5));
    p.drawLine(QPointF(12, 2), QPointF(12, 5));
    return pixmap;
}

// A dense bordered field showing a date ("dd/MM/yyyy") or "Sélectionner…". It takes the keyboard
// like the form's other fields, by Tab and by a click, and shows it with a blue border; a click,
// Space or Enter runs its tap action (the picker). A clearable field holding a date shows a small
// cross that clears it, reached by Tab after the field, and the Delete and Backspace keys clear it
// too. Enter never reaches the form, whose default button would save it.
class DatePickerField : public QFrame {
public:
    DatePickerField(const QString& label, bool clearable, std::function<void()> onTap, std::function<void()> onClear,
                    QWidget* parent)
        : QFrame(parent), clearable_(clearable), onTap_(std::move(onTap)), onClear_(std::move(onClear)) {
        setObjectName(QStringLiteral("datePickerField"));
        setProperty("datePicker", true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_StyledBackground, true);
        // The border of the form's fields, blue while the field has the keyboard; the cross's too.
        setStyleSheet(QStringLiteral("QFrame[datePicker=\"true\"] { background: #F5F5F5; border: 1px solid rgba(0, 0, 0, 0.26);"
                                     " border-radius: 4px; }"
                                     "QFrame[datePicker=\"true\"]:focus { border: 2px solid #2196F3; }"
                                     "QToolButton#clearDate { border: 2px solid transparent; border-radius: 4px; padding: 0 4px; }"
                                     "QToolButton#clearDate:focus { border-color: #2196F3; }"));
        setToolTip(clearable ? QStringLiteral("Espace ou Entrée : choisir la date ; Suppr : effacer")
                             : QStringLiteral("Espace ou Entrée : choisir la date"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 4, 4, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* caption = new QLabel(label, this);
        caption->setObjectName(QStringLiteral("dateCaption"));
        caption->setTextFormat(Qt::PlainText);
        caption->setFont(theme::scaledFont(11));
        caption->setStyleSheet(QStringLiteral("color: #757575;"));
        value_ = new QLabel(this);
        value_->setObjectName(QStringLiteral("dateText"));
        value_->setTextFormat(Qt::PlainText);
        texts->addWidget(caption);
        texts->addWidget(value_);
        layout->addLayout(texts, 1);
        clear_ = new QToolButton(this);
        clear_->setObjectName(QStringLiteral("clearDate"));
        clear_->setText(QStringLiteral("✕"));
        clear_->setAutoRaise(true);
        clear_->setFocusPolicy(Qt::StrongFocus);
        clear_->setToolTip(QStringLiteral("Effacer"));
        connect(clear_, &QToolButton::clicked, this, [this] { clear(); });
        calendar_ = new QLabel(this);
        calendar_->setPixmap(calendarIcon());
        layout->addWidget(clear_);
        layout->addWidget(calendar_);
        setDate(std::nullopt);
    }

    void setDate(const std::optional<QDate>& date) {
        if (date) {
            value_->setText(formatters::formatDateShort(date->startOfDay()));
            value_->setFont(theme::scaledFont(14));
            value_->setStyleSheet(QString());
        } else {
            value_->setText(QStringLiteral("Sélectionner…"));
            value_->setFont(theme::scaledFont(14));
            value_->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
        }
        const bool cross = clearable_ && date.has_value();
        // The cross that goes away with the date hands the keyboard to its field, not to the
        // next control of the form.
        if (!cross && clear_->hasFocus()) setFocus(Qt::OtherFocusReason);
        clear_->setVisible(cross);
        calendar_->setVisible(!cross);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
        setFocus(Qt::MouseFocusReason);
        if (onTap_) onTap_();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const bool plain = !(event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F4:
            if (!plain) break;
            event->accept();
            if (!event->isAutoRepeat() && onTap_) onTap_();
            return;
        case Qt::Key_Down:
            if (!(event->modifiers() & Qt::AltModifier)) break;
            event->accept();
            if (onTap_) onTap_();
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            if (!plain || !clearable_) break;
            event->accept();
            clear();
            return;
        default:
            break;
        }
        QFrame::keyPressEvent(event);
    }

private:
    void clear() {
        if (clear_->hasFocus()) setFocus(Qt::OtherFocusReason);
        if (onClear_) onClear_();
    }

    bool clearable_;
    std::function<void()> onTap_;
    std::function<void()> onClear_;
    QLabel* value_;
    QToolButton* clear_;
    QLabel* calendar_;
};

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::scaledFont(12));
    return label;
}

QLabel* errorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::scaledFont(11));
    label->setStyleSheet(QStringLiteral("color: #F44336;"));
    label->hide();
    return label;
}

void showError(QLabel* label, const QString& message) {
    label->setText(message);
    label->setVisible(!message.isEmpty());
}

// A stored decimal as the form shows it: at least one decimal (10 shows as 10.0).
QString decimalField(double value) {
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

// Filters a field as it is typed or pasted, keeping the cursor where it was.
void filterAsTyped(QLineEdit* field, std::function<QString(const QString&)> keep) {
    QObject::connect(field, &QLineEdit::textEdited, field, [field, keep = std::move(keep)](const QString& text) {
        const QString kept = keep(text.left(field->cursorPosition()));
        const QString all = keep(text);
        if (all == text) return;
        field->setText(all);
        field->setCursorPosition(int(std::min(kept.size(), all.size())));
    });
}

// Two controls side by side while both show whole in the form's width, else one above the other:
// at the largest text "Montant fixe DA" and "Valable jusqu'au" need more than half of it.
void sideBySideOrStacked(QBoxLayout* row, const QList<QWidget*>& controls, int width) {
    int needed = row->spacing() * int(controls.size() - 1);
    for (QWidget* w : controls) needed += w->sizeHint().width();
    row->setDirection(needed <= width ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

QString businessLabel(const Customer& c) {
    return c.companyName && !c.companyName->isEmpty() ? *c.companyName : c.name;
}

double readOrZero(const QString& text) { return parseDecimal(text.trimmed()).value_or(0); }

} // namespace

QString PromoCodeFormDialog::generateCode() {
    QString code;
    QRandomGenerator* random = QRandomGenerator::system();
    while (code.size() < 8) {
        // 252 = 7 × 36: bytes at or above it are drawn again, so every character is equally likely.
        const quint32 byte = random->generate() & 0xFF;
        if (byte >= 252) continue;
        code += kAlphabet[int(byte % 36)];
    }
    return code;
}

bool PromoCodeFormDialog::isDuplicateCode(const std::exception& e) {
    if (auto* server = dynamic_cast<const ServerError*>(&e)) return server->sqlState() == QLatin1String("23505");
    return errorText(e).contains(QLatin1String("UNIQUE constraint failed: promo_codes.code"));
}

QString PromoCodeFormDialog::decimalPrefix(const QString& text) {
    qsizetype i = 0;
    bool point = false;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            ++i;
        } else if (c == u'.' && !point) {
            point = true;
            ++i;
        } else {
            break;
        }
    }
    return text.left(i);
}

PromoCodeFormDialog::PromoCodeFormDialog(const std::optional<PromoCode>& code, QWidget* parent)
    : QDialog(parent), edited_(code) {
    setObjectName(QStringLiteral("promoCodeForm"));
    const bool editing = edited_.has_value();
    setWindowTitle(editing ? QStringLiteral("Modifier le code promo") : QStringLiteral("Nouveau code promo"));

    auto* outer = new QVBoxLayout(this);
    bottomMargin_ = outer->contentsMargins().bottom();
    auto* title = new QLabel(windowTitle(), this);
    title->setFont(theme::scaledFont(18, QFont::Bold));
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area itself is no Tab stop: it drew no focus and sat unseen between "Créer" and the code.
    // The fields it holds are kept in sight as they take the keyboard.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* body = new QWidget(scroll);
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(0, 0, 8, 0);
    form->setSpacing(4);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // 1. The code and its generator.
    form->addWidget(caption(QStringLiteral("Code promo *"), body));
    auto* codeRow = new QHBoxLayout;
    code_ = new QLineEdit(body);
    code_->setObjectName(QStringLiteral("codeField"));
    code_->setPlaceholderText(QStringLiteral("EX: PROMO10"));
    code_->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    filterAsTyped(code_, [](const QString& text) {
        QString out;
        for (QChar c : text)
            if (!c.isSpace()) out += c;
        return out.toUpper();
    });
    auto* generate = new QPushButton(QIcon(dice()), QStringLiteral("Générer"), body);
    generate->setObjectName(QStringLiteral("generateButton"));
    connect(generate, &QPushButton::clicked, this, [this] { code_->setText(generateCode()); });
    codeRow->addWidget(code_, 1);
    codeRow->addWidget(generate);
    form->addLayout(codeRow);
    codeError_ = errorLabel(body);
    form->addWidget(codeError_);

    // 2. The business.
    form->addWidget(caption(QStringLiteral("Entreprise *"), body));
    business_ = new QComboBox(body);
    business_->setObjectName(QStringLiteral("businessChoice"));
    business_->setPlaceholderText(QStringLiteral("Sélectionner une entreprise"));
    business_->setCurrentIndex(-1);
    // A long company name is cut in the box, not made the width of the whole form, which pushed
    // the form's right side out of the dialog; the list it opens shows names whole.
    business_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    business_->setMinimumContentsLength(12);
    form->addWidget(business_);
    businessError_ = errorLabel(body);
    form->addWidget(businessError_);

    // 3. The kind of discount.
    auto* kindCaption = caption(QStringLiteral("Type de remise"), body);
    kindCaption->setFont(theme::scaledFont(11));
    kindCaption->setStyleSheet(QStringLiteral("color: #757575;"));
    form->addWidget(kindCaption);
    auto* kindRow = new QBoxLayout(QBoxLayout::LeftToRight);
    kindRow_ = kindRow;
    kindRow->setSpacing(0);
    kind_ = new QButtonGroup(this);
    kind_->setExclusive(true);
    const QList<std::pair<QString, QString>> kinds{{QStringLiteral("% du panier"), QStringLiteral("percent")},
                                                   {QStringLiteral("Montant fixe DA"), QStringLiteral("fixed_da")}};
    for (int i = 0; i < kinds.size(); ++i) {
        auto* segment = new QPushButton(kinds[i].first, body);
        segment->setObjectName(kinds[i].second == QLatin1String("percent") ? QStringLiteral("kindPercent")
                                                                           : QStringLiteral("kindFixed"));
        segment->setCheckable(true);
        segment->setStyleSheet(QStringLiteral("QPushButton:checked { background: #2196F3; color: white; }"));
        kind_->addButton(segment, i);
        kindRow->addWidget(segment, 1);
    }
    const bool fixed = editing && edited_->discountType != QLatin1String("percent");
    kind_->button(fixed ? 1 : 0)->setChecked(true);
    connect(kind_, &QButtonGroup::idClicked, this, [this](int) { showKind(); });
    form->addLayout(kindRow);

    // 4. The value, 5-7. points and the limit of uses.
    valueCaption_ = caption(QString(), body);
    form->addWidget(valueCaption_);
    value_ = new SuffixLineEdit(body);
    value_->setObjectName(QStringLiteral("valueField"));
    value_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    filterAsTyped(value_, &PromoCodeFormDialog::decimalPrefix);
    form->addWidget(value_);
    valueError_ = errorLabel(body);
    form->addWidget(valueError_);
    auto numberField = [&](const QString& label, const QString& hint, const QString& name) {
        form->addWidget(caption(label, body));
        auto* field = new QLineEdit(body);
        field->setObjectName(name);
        field->setPlaceholderText(hint);
        form->addWidget(field);
        return field;
    };
    businessPoints_ = numberField(QStringLiteral("Points pour l'entreprise"), QStringLiteral("0"), QStringLiteral("businessPointsField"));
    customerPoints_ = numberField(QStringLiteral("Points offerts au client"), QStringLiteral("0"), QStringLiteral("customerPointsField"));
    maxUses_ = numberField(QStringLiteral("Nombre max d'utilisations"), QStringLiteral("Illimité si vide"), QStringLiteral("maxUsesField"));
    for (QLineEdit* f : {businessPoints_, customerPoints_}) {
        f->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        filterAsTyped(f, &PromoCodeFormDialog::decimalPrefix);
    }
    maxUses_->setInputMethodHints(Qt::ImhDigitsOnly);
    // Nine digits read as a number always; a longer run would be stored as 0, the code used up.
    maxUses_->setMaxLength(9);
    filterAsTyped(maxUses_, [](const QString& text) {
        QString out;
        for (QChar c : text)
            if (c >= u'0' && c <= u'9') out += c;
        return out;
    });

    // 8. The validity period, 9. the switch.
    auto* dates = new QBoxLayout(QBoxLayout::LeftToRight);
    datesRow_ = dates;
    startField_ = new DatePickerField(QStringLiteral("Valable du *"), false, [this] { pickDate(false); }, {}, body);
    startField_->setObjectName(QStringLiteral("startDateField"));
    endField_ = new DatePickerField(QStringLiteral("Valable jusqu'au"), true, [this] { pickDate(true); },
                                    [this] { setEndDate(std::nullopt); }, body);
    endField_->setObjectName(QStringLiteral("endDateField"));
    dates->addWidget(startField_, 1);
    dates->addWidget(endField_, 1);
    form->addSpacing(6);
    form->addLayout(dates);
    active_ = new QCheckBox(QStringLiteral("Code actif"), body);
    active_->setObjectName(QStringLiteral("activeSwitch"));
    form->addSpacing(6);
    form->addWidget(active_);
    form->addStretch();

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    primary_ = new QPushButton(editing ? QStringLiteral("Enregistrer") : QStringLiteral("Créer"), this);
    primary_->setObjectName(QStringLiteral("saveButton"));
    primary_->setDefault(true);
    connect(primary_, &QPushButton::clicked, this, [this] { save(); });
    actions->addWidget(cancel_);
    actions->addWidget(primary_);
    outer->addLayout(actions);

    if (editing) {
        code_->setText(edited_->code);
        value_->setText(decimalField(edited_->discountValue));
        businessPoints_->setText(decimalField(edited_->pointsPerUse));
        customerPoints_->setText(decimalField(edited_->customerPointsPerUse));
        if (edited_->maxUses) maxUses_->setText(QString::number(*edited_->maxUses));
        const QDate from = QDate::fromString(edited_->validFrom.left(10), Qt::ISODate);
        if (from.isValid()) start_ = from;
        if (edited_->validUntil) {
            const QDate until = QDate::fromString(edited_->validUntil->left(10), Qt::ISODate);
            if (until.isValid()) end_ = until;
        }
        active_->setChecked(edited_->isActive);
    } else {
        start_ = Clock::today();
        active_->setChecked(true);
    }
    showKind();
    refreshDates();
    loadBusinesses();
    resize(kWidth, 640);
    // The form's width inside the dialog, a scroll bar beside it; what each row needs shows once
    // the style sheet's fonts are known. Decided again as the form is laid out at its real width.
    ensurePolished();
    const QMargins margins = outer->contentsMargins();
    arrangeRows(kWidth - margins.left() - margins.right() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll));
    scroll->viewport()->installEventFilter(this);
    // The wheel over the business scrolls the form unless the list holds the keyboard: a
    // business chosen unseen would give the code to another company.
    WheelGuard::guardChildren(body);
    // A scan goes into the code: elsewhere it would leave a discount or a count of uses of
    // thirteen digits.
    ScanEnterGuard::install(this, {code_}, [this](QWidget*) { notify(kScanGoesToCode); });
    // Tab runs through the fields as they are drawn, the two dates side by side or one above the other.
    reading_order::apply(this);
    // The first field a person fills holds the keyboard as the form opens: the letters typed at once
    // go into the code.
    code_->setFocus(Qt::OtherFocusReason);
}

PromoCodeFormDialog* PromoCodeFormDialog::openOver(QWidget* over, const std::optional<PromoCode>& code,
                                               std::function<void(bool)> done) {
    auto* dialog = new PromoCodeFormDialog(code, over);
    if (over) {
        const QRect screen = over->screen() ? over->screen()->availableGeometry() : QRect(0, 0, 1366, 768);
        dialog->resize(kWidth, std::min(640, screen.height() - 60));
        TapOutsideBarrier::open(dialog, over, true, [done = std::move(done)](int result) {
            if (done) done(result == QDialog::Accepted);
        });
    } else {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::finished, dialog, [done = std::move(done)](int result) {
            if (done) done(result == QDialog::Accepted);
        });
        dialog->open();
    }
    return dialog;
}

void PromoCodeFormDialog::loadBusinesses() {
    try {
        // Every business customer: one beyond the first few hundred customers by name still owns codes.
        businesses_ = CustomerRepository().getBusinesses();
    } catch (const std::exception& e) {
        qWarning().noquote() << "[PromoCodeForm] loadBusinesses error: " + errorText(e);
        businesses_.clear();
    }
    business_->clear();
    for (const Customer& c : businesses_) business_->addItem(businessLabel(c), c.id.value_or(0));
    // The list opens as wide as its longest name, within the screen.
    const int screenWidth = screen() ? screen()->availableGeometry().width() : 1366;
    business_->view()->setMinimumWidth(
        std::min(business_->view()->sizeHintForColumn(0) + 2 * business_->view()->frameWidth() +
                     style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8,
                 screenWidth - 80));
    business_->setCurrentIndex(-1);
    if (edited_)
        for (int i = 0; i < businesses_.size(); ++i)
            if (businesses_[i].id == edited_->businessId) business_->setCurrentIndex(i);
}

void PromoCodeFormDialog::arrangeRows(int viewportWidth) {
    const int room = viewportWidth - scroll_->widget()->layout()->contentsMargins().right();
    QList<QWidget*> segments;
    for (QAbstractButton* b : kind_->buttons()) segments << b;
    sideBySideOrStacked(kindRow_, segments, room);
    sideBySideOrStacked(datesRow_, {startField_, endField_}, room);
}

std::optional<qint64> PromoCodeFormDialog::chosenBusinessId() const {
    const int index = business_->currentIndex();
    if (index < 0 || index >= businesses_.size()) return std::nullopt;
    return businesses_[index].id;
}

void PromoCodeFormDialog::showKind() {
    const bool percent = kind_->checkedId() == 0;
    valueCaption_->setText(percent ? QStringLiteral("Valeur (%) *") : QStringLiteral("Valeur (DA) *"));
    value_->setSuffix(percent ? QStringLiteral("%") : QStringLiteral("DA"));
}

void PromoCodeFormDialog::setStartDate(const std::optional<QDate>& date) {
    if (date) start_ = date;  // the start field cannot be cleared
    refreshDates();
}

void PromoCodeFormDialog::setEndDate(const std::optional<QDate>& date) {
    end_ = date;
    refreshDates();
}

void PromoCodeFormDialog::refreshDates() {
    static_cast<DatePickerField*>(startField_)->setDate(start_);
    static_cast<DatePickerField*>(endField_)->setDate(end_);
    // A date and its cross make the field wider than "Sélectionner…".
    if (scroll_->viewport()->width() > 0 && scroll_->isVisible()) arrangeRows(scroll_->viewport()->width());
}

QDate PromoCodeFormDialog::pickerStart(bool endField) const {
    const std::optional<QDate>& date = endField ? end_ : start_;
    if (date) return *date;
    return endField ? Clock::now().addSecs(2592000).date() : Clock::today();
}

QDialog* PromoCodeFormDialog::pickDate(bool endField) {
    auto* picker = new QDialog(this);
    picker->setObjectName(QStringLiteral("datePicker"));
    picker->setWindowTitle(QStringLiteral("Choisir une date"));
    auto* layout = new QVBoxLayout(picker);
    auto* calendar = new QCalendarWidget(picker);
    calendar->setObjectName(QStringLiteral("calendar"));
    useFrenchCalendar(calendar);
    calendar->setDateRange(kFirstDay, kLastDay);
    calendar->setSelectedDate(std::clamp(pickerStart(endField), kFirstDay, kLastDay));
    calendar->setGridVisible(true);
    // The arrows and Page keys move the day; typed digits would open the calendar's own date line,
    // which takes a scanner's burst as a date.
    calendar->setDateEditEnabled(false);
    layout->addWidget(calendar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), picker);
    auto* ok = new QPushButton(QStringLiteral("OK"), picker);
    ok->setObjectName(QStringLiteral("pickButton"));
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, picker, &QDialog::reject);
    connect(ok, &QPushButton::clicked, picker, &QDialog::accept);
    connect(calendar, &QCalendarWidget::activated, picker, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    picker->resize(picker->sizeHint());
    // Opened from the keyboard, the picker takes it on its days; a scanner's Enter there picks nothing.
    calendar->setFocus(Qt::OtherFocusReason);
    ScanEnterGuard::install(picker);
    QPointer<PromoCodeFormDialog> self(this);
    TapOutsideBarrier::open(picker, this, true, [self, calendar, endField](int result) {
        if (!self || result != QDialog::Accepted) return;
        if (endField)
            self->setEndDate(calendar->selectedDate());
        else
            self->setStartDate(calendar->selectedDate());
    });
    return picker;
}

bool PromoCodeFormDialog::validate() {
    bool ok = true;
    QString codeMessage, businessMessage, valueMessage;
    if (code_->text().trimmed().isEmpty()) codeMessage = QStringLiteral("Le code est requis");
    if (!chosenBusinessId()) businessMessage = QStringLiteral("Veuillez sélectionner une entreprise");
    const QString value = value_->text().trimmed();
    if (value.isEmpty()) {
        valueMessage = QStringLiteral("La valeur est requise");
    } else {
        const std::optional<double> number = parseDecimal(value);
        if (!number || *number <= 0) valueMessage = QStringLiteral("La valeur doit être positive");
    }
    showError(codeError_, codeMessage);
    showError(businessError_, businessMessage);
    showError(valueError_, valueMessage);
    ok = codeMessage.isEmpty() && businessMessage.isEmpty() && valueMessage.isEmpty();
    return ok;
}

PromoCode PromoCodeFormDialog::record() const {
    PromoCode r;
    if (edited_) {
        r.id = edited_->id;
        r.fromServer = edited_->fromServer;  // saved in the store it was read from, never on another code
    }
    r.code = code_->text().trimmed().toUpper();
    const int index = business_->currentIndex();
    if (index >= 0 && index < businesses_.size()) {
        r.businessId = businesses_[index].id.value_or(0);
        r.businessName = businessLabel(businesses_[index]);
    }
    r.discountType = kind_->checkedId() == 0 ? QStringLiteral("percent") : QStringLiteral("fixed_da");
    r.discountValue = readOrZero(value_->text());
    r.pointsPerUse = readOrZero(businessPoints_->text());
    r.customerPointsPerUse = readOrZero(customerPoints_->text());
    const QString maxUses = maxUses_->text().trimmed();
    if (!maxUses.isEmpty()) r.maxUses = parseInteger(maxUses).value_or(0);
    r.usesCount = edited_ ? edited_->usesCount : 0;
    if (start_) r.validFrom = dayText(*start_);
    if (end_) r.validUntil = dayText(*end_);
    r.isActive = active_->isChecked();
    r.createdAt = edited_ ? edited_->createdAt : nowIso();
    return r;
}

void PromoCodeFormDialog::setSaving(bool saving) {
    saving_ = saving;
    cancel_->setEnabled(!saving);
    primary_->setEnabled(!saving);
    primary_->setText(saving ? QStringLiteral("…") : edited_ ? QStringLiteral("Enregistrer") : QStringLiteral("Créer"));
}

bool PromoCodeFormDialog::save() {
    if (saving_ || !validate()) return false;
    if (!start_) {
        notify(QStringLiteral("Veuillez sélectionner la date de début"));
        return false;
    }
    setSaving(true);
    bool duplicate = false;
    std::optional<QString> failure;
    try {
        PromoCodeRepository().save(record());
    } catch (const RuleViolation& e) {
        // The code is another code's, or the store it was read from is not the live one.
        duplicate = e.message() == PromoCodeRepository::kDuplicate;
        failure = e.message();
    } catch (const std::exception& e) {
        duplicate = isDuplicateCode(e);
        failure = errorText(e);
    }
    if (duplicate) {
        setSaving(false);
        const QString message = PromoCodeRepository::kDuplicate;
        showError(codeError_, message);
        scroll_->ensureWidgetVisible(codeError_, 0, 8);
        scroll_->ensureWidgetVisible(code_, 0, 8);
        code_->setFocus(Qt::OtherFocusReason);
        notify(QStringLiteral("Erreur : ") + message);
        return false;
    }
    if (failure) {
        setSaving(false);
        notify(QStringLiteral("Erreur : ") + *failure);
        return false;
    }
    accept();
    return true;
}

void PromoCodeFormDialog::notify(const QString& text) {
    SnackBar* bar = SnackBar::show(this, text, SnackBar::Kind::Error);
    bar->installEventFilter(this);
    // The first message is up at once, before its show could be watched.
    if (bar->isVisible()) makeRoomFor(bar);
}

void PromoCodeFormDialog::makeRoomFor(const SnackBar* bar) {
    const int room = bar && bar->isVisible() ? bar->height() : 0;
    QMargins margins = layout()->contentsMargins();
    margins.setBottom(bottomMargin_ + room);
    layout()->setContentsMargins(margins);
    // Room taken from the form alone cut its last fields behind a scroll bar: the dialog grows by
    // the bar's height instead, as far as the screen allows, and moves up to stay on it; it goes
    // back where it stood when the bar goes.
    if (room == 0) {
        if (beforeBar_) setGeometry(*beforeBar_);
        beforeBar_.reset();
        return;
    }
    if (!beforeBar_) beforeBar_ = geometry();
    const QRect base = *beforeBar_;
    QRect target = base;
    target.setHeight(base.height() + room);
    if (const QScreen* on = screen()) {
        const QRect avail = on->availableGeometry();
        const QRect frame = frameGeometry();
        const QRect inner = geometry();
        const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                                  frame.bottom() - inner.bottom());
        const QRect space = avail.marginsRemoved(decoration);
        target.setHeight(std::max(base.height(), std::min(target.height(), space.height())));
        if (target.bottom() > space.bottom()) target.moveBottom(space.bottom());
        if (target.top() < space.top()) target.moveTop(space.top());
    }
    if (target != geometry()) setGeometry(target);
}

bool PromoCodeFormDialog::eventFilter(QObject* watched, QEvent* event) {
    // A row wider than the form's real width would be cut at its right, the sideways bar being off.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        arrangeRows(static_cast<QResizeEvent*>(event)->size().width());
    // While a message is up along the bottom, the form and its buttons stand above it.
    if (auto* bar = qobject_cast<SnackBar*>(watched)) {
        if (event->type() == QEvent::Show || (event->type() == QEvent::Resize && bar->isVisible())) makeRoomFor(bar);
        else if (event->type() == QEvent::Hide) makeRoomFor(nullptr);
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kestrova
