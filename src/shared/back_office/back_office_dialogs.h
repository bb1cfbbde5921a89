#pragma once
// The back office's dialogs that the till opens: a new customer's form, today's day report and the
// correction of today's closing. The till reaches them through this one entry, which the
// application root fills with the back office's own dialogs, so that the till's screens never
// include the back office's.
#include "core/database/database_adapter.h"
#include "core/models/customer.h"

#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace kestrova {

class BackOfficeDialogs {
public:
    virtual ~BackOfficeDialogs() = default;

    // The form of a new customer of that type, not yet shown; `saved` runs with the stored customer.
    virtual QDialog* newCustomerForm(ClientType type, std::function<void(const Customer&)> saved) = 0;
    // Opens today's day report over a widget, read only.
    virtual void showZReport(QWidget* over) = 0;
    // The correction of a stored closing row, not yet shown; accepted once the correction is stored.
    virtual QDialog* closingCorrection(const Row& closing) = 0;

    // The dialogs installed, or none (a till without a back office opens none of them).
    static BackOfficeDialogs* installed();
    static void install(std::unique_ptr<BackOfficeDialogs> dialogs);
};

} // namespace kestrova
