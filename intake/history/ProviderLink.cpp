/*
 * Opens the link to a provider's service, loading that provider's settings from the company
 * database through a DbQuery.
 */
#include "ProviderLink.h"
#include "ExpertSuppLink.h"
#include "TecNetConfig.h"
#include "TecNetLink.h"

namespace zorel::intake {

std::unique_ptr<ProviderLink> ProviderLink::open(Provider provider, DbConnection& company)
{
    if (provider == Provider::TecNet) {
        DbQuery config = tecnet::makeConfigQuery(&company);
        return std::make_unique<TecNetLink>(tecnet::loadConfig(config));
    }
    // Every provider other than TecNet gets the ExpertSupplier link and its settings.
    DbQuery config(QStringLiteral("dsFirmaServiciiWeb"), &company, expertSuppConfigSql());
    config.declareFields(expertSuppConfigFields());
    return std::make_unique<ExpertSuppLink>(loadExpertSuppSettings(config), company);
}

} // namespace zorel::intake
