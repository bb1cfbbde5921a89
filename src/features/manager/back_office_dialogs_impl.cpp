/*
 * Puts the back office's customer form, Z report and closing correction behind the
 * BackOfficeDialogs interface, so that a caller can open them knowing the interface alone. One
 * instance is handed over at installation and owned through a unique_ptr.
 */
#include "features/manager/back_office_dialogs_impl.h"

#include "features/manager/widgets/customer_form_dialog.h"
#include "features/manager/widgets/edit_closing_dialog.h"
#include "features/manager/widgets/z_report_dialog.h"
#include "shared/back_office/back_office_dialogs.h"

namespace kestrova {

namespace {

class ManagerDialogs final : public BackOfficeDialogs {
public:
    QDialog* newCustomerForm(ClientType type, std::function<void(const Customer&)> saved) override {
        auto* form = new CustomerFormDialog(type);
        // The form is also the connection's context, so the callback goes away with it. An
        // accepted form without a saved customer calls nothing.
        QObject::connect(form, &QDialog::accepted, form, [form, saved = std::move(saved)] {
            if (const std::optional<Customer> customer = form->savedCustomer()) saved(*customer);
        });
        return form;
    }
    void showZReport(QWidget* over) override { ZReportDialog::showOver(over); }
    QDialog* closingCorrection(const Row& closing) override { return new EditClosingDialog(closing); }
};

} // namespace

void installBackOfficeDialogs() { BackOfficeDialogs::install(std::make_unique<ManagerDialogs>()); }

} // namespace kestrova
