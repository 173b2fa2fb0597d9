#pragma once

#include "IntakeProvider.h"

#include <QList>
#include <memory>

namespace zorel {
class DbConnection;
}

namespace zorel::intake {

// A provider's intake steps outside its window, over transport objects of their own, for the
// history's second chances. Made and used on one worker thread.
class ProviderLink {
public:
    virtual ~ProviderLink() = default;

    // Reads the provider's configuration from the company database (its window's texts when
    // it is missing) and readies the transport for acknowledges.
    static std::unique_ptr<ProviderLink> open(Provider provider, DbConnection& company);

    virtual IntakeProvider& intake() = 0;
    // The messages waiting at the provider now, in its list order; readies the transport for
    // fetches.
    virtual QList<IntakeMessage> waiting() = 0;
};

} // namespace zorel::intake
