#include "ExpertSuppLink.h"

namespace zorel::intake {

ExpertSuppLink::ExpertSuppLink(const ExpertSuppSettings& settings, DbConnection& company)
    : procedure_(makeExpertSuppProcedureQuery(&company))
{
    provider_.setSettings(settings.baseURL, settings.key);
    // ready for a download without a list first: a late confirmation may need the document again
    rest_.prepareDownload(settings.baseURL, settings.key);
}

QList<IntakeMessage> ExpertSuppLink::waiting()
{
    try {
        return provider_.list([] {});
    } catch (const NoNewOrders&) {
        // an empty list is an answer here, not a failure
        return {};
    }
}

} // namespace zorel::intake
