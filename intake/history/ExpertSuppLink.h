#pragma once

#include "DbQuery.h"
#include "ExpertSuppIntake.h"
#include "ExpertSuppProtocol.h"
#include "ExpertSuppSettings.h"
#include "ProviderLink.h"

namespace zorel::intake {

// ExpertSupplier over its document service, as its window talks to it.
class ExpertSuppLink : public ProviderLink {
public:
    ExpertSuppLink(const ExpertSuppSettings& settings, DbConnection& company);

    IntakeProvider& intake() override { return provider_; }
    QList<IntakeMessage> waiting() override;

private:
    ExpertSuppProtocol rest_;
    DbQuery procedure_;
    ExpertSuppIntake provider_{rest_, procedure_};
};

} // namespace zorel::intake
