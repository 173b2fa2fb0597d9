#include "ExpertSuppLink.h"
#include "Error.h"

namespace zorel::intake {

ExpertSuppLink::ExpertSuppLink(const ExpertSuppSettings& settings, DbConnection& company)
    : procedure_(QStringLiteral("o_exp_sup_preluare_cmd_c"), &company,
                 {QStringLiteral("SELECT * FROM o_exp_sup_preluare_cmd_c(:pemitent, :pcmdc)")})
{
    provider_.setSettings(settings.baseURL, settings.key);
    // ready for a download without a list first: a late confirmation may need the document again
    rest_.prepareDownload(settings.baseURL, settings.key);
}

QList<IntakeMessage> ExpertSuppLink::waiting()
{
    try {
        return provider_.list([] {});
    } catch (const Error& e) {
        // an empty list is an answer here, not a failure
        if (e.message() == u"nu sunt comenzi noi")
            return {};
        throw;
    }
}

} // namespace zorel::intake
