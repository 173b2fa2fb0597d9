/*
 * Creates the global connection module pointed at the benchmark cluster's company database, with a
 * fixed company name and user, and deletes it again, resetting the global to null.
 */
#include "ConnectionModuleSetup.h"
#include "BenchEnv.h"
#include "u_dmCon.h"

namespace zorel::bench {

void createConnectionModule()
{
    const BenchEnv& env = BenchEnv::get();
    dmCon = new TdmCon;
    dmCon->conQel.setServer(env.host);
    dmCon->conQel.setPort(env.port);
    dmCon->conQel.setDatabase(env.companyDb);
    dmCon->conQel.setPassword(env.password);
    dmCon->glNumeFirma = QStringLiteral("Demo Company");
    dmCon->glUser = QStringLiteral("OP1");
}

void destroyConnectionModule()
{
    delete dmCon;
    dmCon = nullptr;
}

} // namespace zorel::bench
