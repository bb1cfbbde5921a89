#pragma once
// The back office's customers: the loaded list or search matches and how many can redeem, with
// the customer writes. changed() follows every change, once per operation, after its commit.
#include "core/models/customer.h"
#include "core/models/loyalty_transaction.h"
#include "core/models/sale.h"
#include "features/manager/state_notice.h"

#include <QList>
#include <QObject>
#include <QString>

namespace kestrova {

class DatabaseService;

class CustomerState : public QObject {
    Q_OBJECT
public:
    enum What : unsigned {
        Customers = 1u << 0,  // the loaded customers and the redeemable count (the ids a write touched)
        Failure = 1u << 1,
    };
    static constexpr int kCustomerPageSize = 50;
    static constexpr qint64 kDefaultMinRedeem = 100;

    CustomerState(DatabaseService& db, BackOfficeError& error, QObject* parent = nullptr);

    QList<Customer> customers() const { return customers_; }
    QString customerSearchQuery() const { return customerSearchQuery_; }
    qint64 redeemableCustomersCount() const { return redeemableCustomersCount_; }

    void loadCustomers();
    void searchCustomers(const QString& query);
    bool updateCustomer(const Customer& customer);
    bool deleteCustomer(qint64 customerId);
    void adjustCustomerPoints(qint64 customerId, qint64 points, const QString& reason);
    // The 50 latest movements, newest first; failures reach the caller.
    QList<LoyaltyTransaction> getCustomerLoyaltyHistory(qint64 customerId);
    // Up to 20 sales that earned the customer points, newest first; empty on failure.
    QList<Sale> getCustomerSalesHistory(qint64 customerId);

signals:
    void changed(const kestrova::StateChange& change);

private:
    void fail(const QString& message);

    DatabaseService& db_;
    BackOfficeError& error_;
    Notices notices_;
    QList<Customer> customers_;
    QString customerSearchQuery_;
    qint64 redeemableCustomersCount_ = 0;
};

} // namespace kestrova
