#pragma once
// Shows, before a product import, how each row of the chosen CSV file will be treated: a new
// product, a duplicate of a catalogue product (skipped), or a refused row with its reason, with the
// same rules as the import. It writes nothing; it closes with yes when the user starts the import.
#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class QHBoxLayout;

namespace kestrova {

class CsvImportPreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum class RowStatus { ok, duplicate, error };
    struct RowPreview {
        int rowNumber = 0;
        QString code;
        QString title;
        QString retailPriceText;
        RowStatus status = RowStatus::ok;
        std::optional<QString> message;
    };

    // The line shown when a scanner's burst reached the preview.
    static inline const QString kScanIgnored =
        QStringLiteral("Code scanné ignoré : l'aperçu ne prend aucun code");

    explicit CsvImportPreviewDialog(const QString& path, QWidget* parent = nullptr);

    // Opens the preview over the window of `over`; `done` gets true only from the import button.
    static CsvImportPreviewDialog* openOver(QWidget* over, const QString& path, std::function<void(bool import)> done);

    // Reads the file and checks every row, here and now; runs once. Soon after the dialog is made,
    // the same runs on a worker when the store can give one a connection of its own.
    void loadPreview();
    bool isLoading() const { return loading_; }
    const QList<RowPreview>& rows() const { return rows_; }
    std::optional<QString> failure() const { return failure_; }
    int count(RowStatus status) const;
    // The chips' texts, in order.
    QStringList chipTexts() const;
    QPushButton* importButton() const { return import_; }
    QTableView* table() const { return table_; }
    QLabel* scanNote() const { return scanNote_; }

private:
    void startLoading();
    void show_();
    void fitColumns();

    // The content area at the usual text scale, and the room kept for the window's frame.
    static constexpr int kContentWidth = 700, kContentHeight = 480, kFrameRoom = 40;
    static constexpr int kCellPadding = 8;         // each side of a cell's text
    static constexpr int kLongestCodeShown = 24;  // characters of a code shown before it is cut

    QString path_;
    bool loading_ = true;
    QList<RowPreview> rows_;
    std::optional<QString> failure_;

    QStackedWidget* pages_;
    QLabel* failureLabel_;
    QHBoxLayout* chips_;
    QTableView* table_;
    QPushButton* import_;
    QLabel* scanNote_;
};

} // namespace kestrova
