/*
 * Shows what a CSV import would do before it is done: each record is classed as importable,
 * duplicate or error, then listed with coloured counts. Construction queues startLoading(), which
 * runs load() on a worker, or falls back to loadPreview() on the calling thread when no worker
 * store is available. Either way the result lands in rows_ and failure_, loading_ is cleared, and
 * show_() fills the page. loading_ lets only the first finished load through. Nothing is imported
 * here: accepting the dialog merely reports the manager's yes to the opener.
 */
#include "features/manager/widgets/csv_import_preview_dialog.h"

#include "core/database/database_service.h"
#include "core/repositories/product_repository.h"
#include "core/services/product_import.h"
#include "core/utils/csv.h"
#include "core/utils/errors.h"
#include "shared/theme/palette.h"
#include "shared/theme/theme.h"
#include "shared/widgets/reading_order.h"
#include "shared/widgets/scan_enter_guard.h"
#include "shared/widgets/tap_outside_barrier.h"

#include <QAbstractTableModel>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrova {

namespace {

using Status = CsvImportPreviewDialog::RowStatus;

// There is no default case, so a compiler can warn when a status is added without a colour; the
// grey after the switch covers a value outside the enum.
QColor colourOf(Status s) {
    switch (s) {
    case Status::ok: return palette::green;
    case Status::duplicate: return palette::orange;
    case Status::error: return palette::red;
    }
    return palette::grey;
}

// The icon at the text scale's size: drawn on a grid of 18 and scaled.
QPixmap statusIcon(Status s) {
    const int side = theme::scaledPixels(18);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on, coordinates are in grid units. With a side of 27 pixels the factor is 1.5, and
    // the circle from 1 to 17 covers pixels 1.5 to 25.5.
    p.scale(side / 18.0, side / 18.0);
    p.setPen(Qt::NoPen);
    p.setBrush(colourOf(s));
    p.drawEllipse(QRectF(1, 1, 16, 16));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (s == Status::ok) {
        p.drawPolyline(QPolygonF({QPointF(5, 9.5), QPointF(8, 12.5), QPointF(13, 6)}));
    } else {
        p.drawLine(QPointF(9, 5), QPointF(9, 10));
        // The pen is 2 wide with round caps, so a single point comes out as a round dot, the foot
        // of the exclamation mark.
        p.drawPoint(QPointF(9, 13));
    }
    return pixmap;
}

// data() and fitColumns() both take their fonts from these helpers, which keeps drawn and measured
// widths in step.
QFont numberFont() { return theme::scaledFont(11); }

QFont codeFont() {
    QFont mono = theme::scaledFont(12);
    mono.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    return mono;
}

// The headings' font, as the theme draws table headings.
QFont headingFont() { return theme::scaledFont(14, QFont::Bold); }

// A read-only table over its own copy of the rows. It emits no change signals, so the rows must be
// final when the model is built.
class PreviewModel : public QAbstractTableModel {
public:
    PreviewModel(const QList<CsvImportPreviewDialog::RowPreview>& rows, QObject* parent)
        : QAbstractTableModel(parent), rows_(rows) {}
    // A valid parent means a cell, and cells of a flat table have no children, hence 0 here and in
    // columnCount().
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        static const QStringList names{QStringLiteral("#"), QStringLiteral("Statut"), QStringLiteral("Code-barres"),
                                       QStringLiteral("Désignation"), QStringLiteral("P. vente")};
        if (o == Qt::Horizontal && role == Qt::DisplayRole) return names.value(section);
        return {};
    }
    // Expects an index inside the table, as a view passes it; the row is fetched before the role
    // is looked at.
    QVariant data(const QModelIndex& index, int role) const override {
        const auto& r = rows_.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
            case 0: return r.rowNumber;
            case 2: return r.code;
            case 3: return r.title;
            case 4: return r.retailPriceText;
            default: return {};
            }
        // The status column has no display text: the icon carries the status and the tooltip the
        // reason.
        case Qt::DecorationRole:
            if (index.column() == 1) return statusIcon(r.status);
            return {};
        case Qt::ToolTipRole:
            // An importable row gets no status tooltip. For the others, the generic word stands in
            // when the row carries no message of its own.
            if (index.column() == 1 && r.status != Status::ok)
                return r.message.value_or(r.status == Status::duplicate ? QStringLiteral("Doublon") : QStringLiteral("Erreur"));
            if (index.column() == 2) return r.code;  // a code too long for its column
            if (index.column() == 3) return r.title;
            return {};
        case Qt::ForegroundRole:
            if (index.column() == 0) return palette::grey;
            return {};
        case Qt::FontRole:
            if (index.column() == 0) return numberFont();
            if (index.column() == 2) return codeFont();
            return {};
        case Qt::TextAlignmentRole:
            return int((index.column() == 4 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        default:
            return {};
        }
    }

private:
    QList<CsvImportPreviewDialog::RowPreview> rows_;
};

// The text takes the full colour and the background the same colour at alpha 30 of 255, about 12
// percent. `%1` occurs twice in the sheet, and one arg() call fills both places.
QLabel* chip(const QString& text, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("statusChip"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::scaledFont(12, QFont::Bold));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 30); border: 1px solid %1; "
                                        "border-radius: 12px; padding: 3px 10px; }")
                             .arg(colour.name())
                             .arg(colour.red())
                             .arg(colour.green())
                             .arg(colour.blue()));
    return label;
}

} // namespace

CsvImportPreviewDialog::CsvImportPreviewDialog(const QString& path, QWidget* parent) : QDialog(parent), path_(path) {
    setObjectName(QStringLiteral("csvImportPreview"));
    setWindowTitle(QStringLiteral("Aperçu import CSV"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(windowTitle(), this);
    heading->setFont(theme::scaledFont(18, QFont::Bold));
    layout->addWidget(heading);

    pages_ = new QStackedWidget(this);
    // The content area is asked for below; on a small screen at a large text it gets less.
    pages_->setMinimumSize(theme::scaledPixels(360), theme::scaledPixels(200));
    auto* loadingPage = new QWidget(pages_);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addStretch();
    auto* progress = new QProgressBar(loadingPage);
    // An equal minimum and maximum makes Qt show a busy indicator, as the number of rows is not
    // known in advance.
    progress->setRange(0, 0);
    progress->setMaximumWidth(200);
    loadingLayout->addWidget(progress, 0, Qt::AlignHCenter);
    auto* checking = new QLabel(QStringLiteral("Vérification des doublons…"), loadingPage);
    loadingLayout->addWidget(checking, 0, Qt::AlignHCenter);
    loadingLayout->addStretch();
    failureLabel_ = new QLabel(pages_);
    failureLabel_->setObjectName(QStringLiteral("previewFailure"));
    // Failure texts can contain an exception's message; as plain text, any angle brackets in it
    // show literally.
    failureLabel_->setTextFormat(Qt::PlainText);
    failureLabel_->setAlignment(Qt::AlignCenter);
    failureLabel_->setWordWrap(true);
    failureLabel_->setStyleSheet(QStringLiteral("color: #F44336;"));
    auto* listPage = new QWidget(pages_);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    chips_ = new QHBoxLayout;
    listLayout->addLayout(chips_);
    table_ = new QTableView(listPage);
    table_->setObjectName(QStringLiteral("previewTable"));
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setIconSize(QSize(theme::scaledPixels(18), theme::scaledPixels(18)));
    listLayout->addWidget(table_, 1);
    // show_() selects pages by position, so this order must hold: 0 loading, 1 failure, 2 list.
    pages_->addWidget(loadingPage);
    pages_->addWidget(failureLabel_);
    pages_->addWidget(listPage);
    layout->addWidget(pages_, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Created without a caption and hidden; show_() supplies the text and reveals it once there is
    // something to import.
    import_ = new QPushButton(this);
    import_->setObjectName(QStringLiteral("importButton"));
    import_->hide();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(import_, &QPushButton::clicked, this, &QDialog::accept);
    scanNote_ = new QLabel(this);
    scanNote_->setObjectName(QStringLiteral("scanNote"));
    scanNote_->setTextFormat(Qt::PlainText);
    scanNote_->setStyleSheet(QStringLiteral("color: #F44336;"));
    scanNote_->setWordWrap(true);
    scanNote_->hide();
    layout->addWidget(scanNote_);
    actions->addWidget(cancel);
    actions->addWidget(import_);
    layout->addLayout(actions);
    // A scanner's Enter would press the focused button: the import or its cancelling. The preview
    // takes no code, so a burst is set aside and the line says so.
    ScanEnterGuard::install(this, {}, [this](QWidget*) {
        scanNote_->setText(kScanIgnored);
        scanNote_->show();
    });

    // The content area asked for, grown with the text, within the screen of the window.
    QSize wanted(theme::scaledPixels(kContentWidth), theme::scaledPixels(kContentHeight));
    const QMargins margins = layout->contentsMargins();
    // The space around the pages: side margins in width; in height, whatever the dialog's hint has
    // beyond the pages' own. With hints of 320 and 200, that leaves 120 for the heading, buttons,
    // spacing and margins. The scan note is hidden at this point and adds nothing.
    const QSize chrome(margins.left() + margins.right(), sizeHint().height() - pages_->sizeHint().height());
    // Sized for the screen the parent is on, or the primary one without a parent; with no screen
    // at all, the wanted size stays uncapped.
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) wanted = wanted.boundedTo(screen->availableGeometry().size() - chrome - QSize(kFrameRoom, kFrameRoom));
    // The size never goes below the layout's own hint, even where the cap above gave less.
    resize(sizeHint().expandedTo(chrome + wanted));

    QPointer<CsvImportPreviewDialog> self(this);
    // The zero timer lets the constructor return and loading begin from the event loop. If
    // loadPreview() has already run by then, loading_ is false and nothing is read twice.
    QTimer::singleShot(0, this, [self] { if (self && self->loading_) self->startLoading(); });
    reading_order::apply(this);
}

// `done` receives true only for an accepted dialog; any other result counts as a no. It may be
// empty, in which case closing has no further effect.
CsvImportPreviewDialog* CsvImportPreviewDialog::openOver(QWidget* over, const QString& path, std::function<void(bool)> done) {
    auto* dialog = new CsvImportPreviewDialog(path, over);
    TapOutsideBarrier::open(dialog, over, true, [done = std::move(done)](int result) {
        if (done) done(result == QDialog::Accepted);
    });
    return dialog;
}

namespace {

// The outcome of one reading, passed by value from the worker to the dialog. When `failure` is
// set, `rows` is empty.
struct Loaded {
    QList<CsvImportPreviewDialog::RowPreview> rows;
    std::optional<QString> failure;
};

// Reads the file and classes its rows, looking each code up through `products`.
Loaded load(ProductRepository& products, const QString& path) {
    Loaded out;
    // Every standard exception from opening, parsing or looking up codes ends in the catch below,
    // so callers get a failure text instead of a throw.
    try {
        if (!QFile::exists(path)) {
            out.failure = QStringLiteral("Fichier introuvable");
            return out;
        }
        QFile file(path);
        // Thrown rather than returned so that it picks up the "Erreur lecture: " prefix in the
        // catch.
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QList<csv::Record> records = csv::read(file.readAll());
        if (records.isEmpty()) {
            out.failure = QStringLiteral("Fichier CSV vide");
            return out;
        }
        // The first record is skipped as a header only if its first cell is "barcode" in any
        // letter case and at least one record follows. A file holding just that record is treated
        // as data; value(0) also copes with a record without cells.
        const bool header = records.size() >= 2 && records.first().value(0).toLower() == u"barcode";
        for (qsizetype i = header ? 1 : 0; i < records.size(); ++i) {
            const csv::Record& cells = records[i];
            // The import's own checks, so that what the preview counts is what it stores.
            const product_import::CheckedRecord checked = product_import::check(cells);
            CsvImportPreviewDialog::RowPreview r;
            r.rowNumber = int(i - (header ? 1 : 0)) + 2;
            r.code = checked.code;
            r.title = checked.title;
            // The price is shown as it stands in the fourth cell, without conversion; a shorter
            // record leaves the column blank.
            if (cells.size() >= 4) r.retailPriceText = cells[3];
            // The tests run from cheapest to most specific: a record failing the import's checks
            // is never looked up. A code belonging to a product is a duplicate and names that
            // product; only a code no product was found for goes on to the second lookup, where a
            // hit is an error. A row passing all three keeps its initial status.
            if (!checked.product) {
                r.status = Status::error;
                r.message = checked.previewMessage;
            } else if (const std::optional<Product> found = products.findByBarcode(r.code)) {
                r.status = Status::duplicate;
                r.message = QStringLiteral("Doublon: ") + found->title;
            } else if (products.barcodeExists(ProductRepository::normalizeBarcode(r.code))) {
                r.status = Status::error;
                r.message = QStringLiteral("Code-barres déjà utilisé par une variante");
            }
            out.rows << r;
        }
    } catch (const std::exception& e) {
        // Drops the rows classed before the failure, so that a partial list is never taken for the
        // whole file.
        out.rows.clear();
        out.failure = QStringLiteral("Erreur lecture: ") + errorText(e);
    }
    return out;
}

} // namespace

// Reads on the calling thread and returns with the page already filled. After a finished load it
// does nothing.
void CsvImportPreviewDialog::loadPreview() {
    if (!loading_) return;
    ProductRepository products;
    const Loaded loaded = load(products, path_);
    rows_ = loaded.rows;
    failure_ = loaded.failure;
    loading_ = false;
    show_();
}

void CsvImportPreviewDialog::startLoading() {
    // A file of tens of thousands of rows is checked on a worker with a connection of its own, so
    // that the window stays responsive while "Vérification des doublons…" shows.
    DatabaseService::WorkerStore store;
    try {
        store = DatabaseService::instance().workerStore();
    } catch (const std::exception&) {
        // No store open: the reading below reports it.
    }
    // Without a worker store the file is read right here; the window does not respond until that
    // is done.
    if (!store) {
        loadPreview();
        return;
    }
    // Owned by the dialog, so closing and deleting the dialog drops the watcher and its result is
    // ignored.
    auto* watcher = new QFutureWatcher<Loaded>(this);
    // Connected before setFuture(), so that even a reading that finishes at once is noticed. The
    // handler runs on the dialog's thread, where touching widgets is allowed.
    connect(watcher, &QFutureWatcher<Loaded>::finished, this, [this, watcher] {
        const Loaded loaded = watcher->result();
        watcher->deleteLater();
        // loadPreview() may have filled the dialog while the worker was busy; its result stands
        // and this one is discarded.
        if (!loading_) return;
        rows_ = loaded.rows;
        failure_ = loaded.failure;
        loading_ = false;
        show_();
    });
    // Captures copies of the store and the path, not the dialog, which may be destroyed while the
    // worker still runs.
    watcher->setFuture(QtConcurrent::run([store, path = path_] {
        try {
            // The connection is obtained on the worker thread itself. `db` is declared before
            // `products`, which refers to it, and so outlives it.
            const std::shared_ptr<DatabaseAdapter> db = store();
            ProductRepository products(*db);
            return load(products, path);
        } catch (const std::exception& e) {
            return Loaded{{}, QStringLiteral("Erreur lecture: ") + errorText(e)};
        }
    }));
}

int CsvImportPreviewDialog::count(RowStatus status) const {
    return int(std::count_if(rows_.begin(), rows_.end(), [status](const RowPreview& r) { return r.status == status; }));
}

// Empty while loading or after a failure. The first text is present even at zero, the others only
// when their count is positive: 12 importable, 1 duplicate and 3 errors give "12 à importer", "1
// doublon" and "3 erreurs".
QStringList CsvImportPreviewDialog::chipTexts() const {
    QStringList out;
    if (loading_ || failure_) return out;
    const int n = count(Status::ok), d = count(Status::duplicate), e = count(Status::error);
    out << QString::number(n) + QStringLiteral(" à importer");
    if (d > 0) out << QString::number(d) + QStringLiteral(" doublon") + (d >= 2 ? QStringLiteral("s") : QString());
    if (e > 0) out << QString::number(e) + QStringLiteral(" erreur") + (e >= 2 ? QStringLiteral("s") : QString());
    return out;
}

// Meant to run once per dialog, since chips are appended without removing earlier ones; its
// callers ensure this by testing and clearing loading_ first.
void CsvImportPreviewDialog::show_() {
    if (failure_) {
        failureLabel_->setText(*failure_);
        pages_->setCurrentIndex(1);
        import_->hide();
        return;
    }
    const QStringList texts = chipTexts();
    // Colours are matched to texts by position, and the second place varies. With no duplicates
    // and 3 errors, the second text is "3 erreurs" and must be red; with duplicates it is orange,
    // and errors move to the third place.
    const QList<QColor> colours{palette::green, texts.value(1).contains(QLatin1String("doublon")) ? palette::orange : palette::red, palette::red};
    for (int i = 0; i < texts.size(); ++i) chips_->addWidget(chip(texts[i], colours[i], this));
    chips_->addStretch();
    auto* model = new PreviewModel(rows_, table_);
    table_->setModel(model);
    // Needs the model in place: the header has no sections to size before that.
    fitColumns();
    pages_->setCurrentIndex(2);
    const int n = count(Status::ok);
    import_->setText(QStringLiteral("Importer %1 produit%2").arg(n).arg(n >= 2 ? QStringLiteral("s") : QString()));
    // With no importable row the button stays hidden, and cancelling is the only action left.
    import_->setVisible(n > 0);
}

void CsvImportPreviewDialog::fitColumns() {
    // Numbers, codes and prices are measured in the fonts they are drawn in, their headings in the
    // headings' font, so that they show whole at any text scale; the designation takes the width
    // left and is cut with an ellipsis.
    QAbstractItemModel* model = table_->model();
    QHeaderView* header = table_->horizontalHeader();
    // Applies any pending style to the table first, as it can change the font measured below.
    table_->ensurePolished();
    const int padding = 2 * theme::scaledPixels(kCellPadding);
    const QFontMetrics heading(headingFont());
    QList<int> widths(model->columnCount(), 0);
    for (int c = 0; c < widths.size(); ++c) {
        const QString name = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // Takes the wider of the header's own hint and the name measured in the heading font.
        widths[c] = std::max(header->sectionSizeHint(c), heading.horizontalAdvance(name) + padding);
    }
    const QFontMetrics number(numberFont()), code(codeFont()), text(table_->font());
    // The code column starts from room for 13 digits, so short codes do not shrink it; longer ones
    // widen it up to the cap below.
    int longestCode = code.horizontalAdvance(QString(13, QLatin1Char('0')));
    int widestPrice = 0;
    int highestRow = 0;
    // One pass over all the rows, not just the visible ones, so columns do not jump while
    // scrolling.
    for (const RowPreview& r : rows_) {
        highestRow = std::max(highestRow, r.rowNumber);
        longestCode = std::max(longestCode, code.horizontalAdvance(r.code));
        widestPrice = std::max(widestPrice, text.horizontalAdvance(r.retailPriceText));
    }
    // A code far longer than a shop's labels would leave no room for the title: it is cut there,
    // whole in its tooltip.
    longestCode = std::min(longestCode, code.horizontalAdvance(QString(kLongestCodeShown, QLatin1Char('0'))));
    // Measuring the highest number is enough, as it has the most digits.
    widths[0] = std::max(widths[0], number.horizontalAdvance(QString::number(highestRow)) + padding);
    widths[1] = std::max(widths[1], table_->iconSize().width() + padding);
    widths[2] = std::max(widths[2], longestCode + padding);
    widths[4] = std::max(widths[4], widestPrice + padding);
    // The style's minimum section size could otherwise widen the two narrow columns beyond what
    // was computed.
    header->setMinimumSectionSize(std::min(widths[0], widths[1]));
    // Column 3 is left out because it stretches. The fixed mode also keeps the manager from
    // dragging the measured columns.
    for (int c : {0, 1, 2, 4}) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        table_->setColumnWidth(c, widths[c]);
    }
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    // The headings on one line of their own height rather than the theme's tall one, so the rows
    // keep the room at the largest text.
    header->setFixedHeight(heading.height() + theme::scaledPixels(16));
}

} // namespace kestrova
