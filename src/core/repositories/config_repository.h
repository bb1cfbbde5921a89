#pragma once
// The shop's settings: rows of the config table, with typed readers (defaults, clamps) and writers
// (clamps, fixed decimals).
#include "core/database/database_service.h"

#include <QString>
#include <functional>
#include <optional>

namespace kestrova {

class ConfigRepository {
public:
    explicit ConfigRepository(DatabaseService& db = DatabaseService::instance()) : db_(db) {}
    // Over one given adapter rather than the service's active one: another till's own connection,
    // which another thread may use. Its failures are passed on without a log line.
    explicit ConfigRepository(DatabaseAdapter& adapter) : db_(DatabaseService::instance()), tx_(&adapter) {}

    std::optional<QString> getValue(const QString& key);
    void setValue(const QString& key, const QString& value);
    // Inside a caller's transaction (`tx` is its adapter); not logged here.
    static void setValue(DatabaseAdapter& tx, const QString& key, const QString& value);

    // Settings that belong together (a card of the settings tab) as one unit of work: every read
    // and write of `writes` goes through the repository it is given, bound to one transaction, so
    // they are all stored or none is. A failure is logged once and passed on.
    void writeTogether(const std::function<void(ConfigRepository&)>& writes);

    double getMaxDiscountPercent();
    double getBusinessDefaultDiscountPercent();
    QString getCurrencySymbol();
    QString getStoreName();
    QString getDisplayName();
    double getReceiptFontSize();
    double getReceiptPaperWidth();
    bool getAutoPrintReceipt();
    bool getTicketPrintingEnabled();
    bool getMobilePosEnabled();
    double getLabelWidth();
    double getLabelHeight();
    double getLabelMargin();
    double getBarcodeWidthPercent();
    double getBarcodeHeightMm();
    double getBarcodeBarThickness();
    double getBarcodeTextSpacing();
    double getFontSizeName();
    double getFontSizePrice();
    double getFontSizeCode();
    bool getShowProductName();
    bool getShowPrice();
    bool getShowCodeText();
    QString getPriceFontWeight();
    QString getTextAlignment();
    QString getBarcodePosition();
    int getPrintCopies();
    int getLabelRotation();

    void setMaxDiscountPercent(double v);
    void setBusinessDefaultDiscountPercent(double v);
    void setDisplayName(const QString& v);
    void setReceiptFontSize(double v);
    void setReceiptPaperWidth(double v);
    void setAutoPrintReceipt(bool v);
    void setTicketPrintingEnabled(bool v);
    void setMobilePosEnabled(bool v);
    void setLabelWidth(double v);
    void setLabelHeight(double v);
    void setLabelMargin(double v);
    void setBarcodeWidthPercent(double v);
    void setBarcodeHeightMm(double v);
    void setBarcodeBarThickness(double v);
    void setBarcodeTextSpacing(double v);
    void setFontSizeName(double v);
    void setFontSizePrice(double v);
    void setFontSizeCode(double v);
    void setShowProductName(bool v);
    void setShowPrice(bool v);
    void setShowCodeText(bool v);
    void setPriceFontWeight(const QString& v);
    void setTextAlignment(const QString& v);
    void setBarcodePosition(const QString& v);
    void setPrintCopies(int v);
    void setLabelRotation(int v);

    // The reading rules of number and integer settings, for keys read by their users with a
    // default of their own: a missing row or an unreadable text gives the default, then the clamp.
    double getNumber(const QString& key, double fallback, std::optional<double> lo = {}, std::optional<double> hi = {});
    qint64 getInteger(const QString& key, qint64 fallback, std::optional<qint64> lo = {}, std::optional<qint64> hi = {});

private:
    ConfigRepository(DatabaseService& db, DatabaseAdapter& tx) : db_(db), tx_(&tx) {}
    DatabaseAdapter& adapter() { return tx_ ? *tx_ : db_.adapter(); }
    bool flag(const QString& key, bool fallback);
    QString text(const QString& key, const QString& fallback);
    // Clamps, then writes with exactly the given decimals (a half rounds up).
    void setFixed(const QString& key, double value, double lo, double hi, int decimals);
    void setFlag(const QString& key, bool value);

    DatabaseService& db_;
    DatabaseAdapter* tx_ = nullptr;  // set while bound to a transaction of writeTogether, or to a fixed adapter
};

} // namespace kestrova
