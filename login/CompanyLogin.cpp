/*
 * Logs an operator into a company in a fixed order. The directory query names the company's server
 * and database, then dsEmitent checks the operator's code and password, dsAplicatieMob checks that
 * the program's title is registered, the operator's role is read, dsEu supplies the company's
 * settings, and a login-log row is posted. Each step fills fields of the shared TdmCon, so a later
 * refusal leaves the earlier ones set. LoginQueriesCloser is created just before the directory
 * lookup, and its destructor closes the directory, dsEmitent, dsAplicatieMob and dsEu whether the
 * login returns or throws.
 */
#include "CompanyLogin.h"
#include "Error.h"
#include "u_dmCon.h"

namespace zorel {
namespace {

// Every way out of the login after the directory lookup starts closes these queries.
class LoginQueriesCloser {
public:
    LoginQueriesCloser(TdmCon& con, DbQuery& directory) : con_(con), directory_(directory) {}
    ~LoginQueriesCloser()
    {
        con_.dsAplicatieMob.close();
        con_.dsEmitent.close();
        directory_.close();
        con_.dsEu.close();
    }
    LoginQueriesCloser(const LoginQueriesCloser&) = delete;
    LoginQueriesCloser& operator=(const LoginQueriesCloser&) = delete;

private:
    TdmCon& con_;
    DbQuery& directory_;
};

} // namespace

DbQuery makeDirectoryQuery()
{
    // The field types are declared up front for ip, port, db_name and activ; the query gets its
    // connection only in pointAtCompany.
    DbQuery query(QStringLiteral("dsQelMobil"), nullptr, {"select *", "from m_firma", "where nume_firma = :pNumeFirma", ";"});
    query.declareFields(parseFieldList(QStringLiteral("nume_firma:200 ip:t port:i db_name:t activ:b")));
    return query;
}

void pointAtCompany(TdmCon& con, DbQuery& directory, const QString& company)
{
    directory.setConnection(&con.conQelMob);
    // Closed first so that the new parameter applies on reopen, since the query may still be open
    // from an earlier lookup.
    directory.close();
    directory.setParam(QStringLiteral("pNumeFirma"), company);
    directory.open();
    // An unknown company throws before con.conQel is touched.
    if (directory.isEmpty())
        throw Error(QStringLiteral("Companie inexistenta"));

    // A null port leaves the PostgreSQL default.
    con.conQel.setServer(directory.asString(QStringLiteral("ip")));
    con.conQel.setPort(directory.isNull(QStringLiteral("port")) ? 5432 : directory.value(QStringLiteral("port")).toInt());
    con.conQel.setDatabase(directory.asString(QStringLiteral("db_name")));
}

void logInToCompany(TdmCon& con, DbQuery& directory, const LoginCredentials& credentials)
{
#ifdef Q_OS_WIN
    // On Windows the login connection must use SSL before any query runs.
    con.requireLoginSsl();
#endif

    // Set before the lookup, so it stays set even when the company turns out unknown.
    con.glNumeFirma = credentials.company;

    LoginQueriesCloser closer(con, directory);
    pointAtCompany(con, directory, credentials.company);

    DbQuery& emitent = con.dsEmitent;
    emitent.close();
    emitent.setParam(QStringLiteral("pEmitent"), credentials.operatorCode);
    emitent.setParam(QStringLiteral("pP"), credentials.password);
    emitent.open();
    // A wrong code or password yields no row.
    if (emitent.isEmpty())
        throw Error(QStringLiteral("User, Password eronate"));

    con.glEuPL = emitent.asString(QStringLiteral("eu_punct_lucru"));
    con.glEuPOS = emitent.asString(QStringLiteral("cod_casier_pos"));
    con.glEuDaNuModifDataListare = emitent.value(QStringLiteral("da_nu_modif_data_listare")).toBool();
    con.glEuMagSursaDefault = emitent.asString(QStringLiteral("magazie_sursa_default"));
    con.glDaNuEmisCalculator = emitent.value(QStringLiteral("da_nu_fact_pe_calc")).toBool();

    const QString& title = credentials.title;
    DbQuery& registration = con.dsAplicatieMob;
    registration.close();
    registration.setParam(QStringLiteral("pAplicatieMob"), title);
    registration.open();
    if (registration.isEmpty())
        throw Error(QStringLiteral("Aplicatia ") + title + QStringLiteral(" nu este disponibila"));

    DbQuery& role = con.dsAplicatieMobEmitent;
    role.close();
    role.setParam(QStringLiteral("pAplicatieMob"), title);
    role.setParam(QStringLiteral("pEmitent"), credentials.operatorCode);
    role.open();
    con.glUserRol = role.asString(QStringLiteral("rol"));
    // A missing role leaves glUserRol empty; only the one title tested below refuses that.
    role.close();

    if (title == QStringLiteral("Ralvex") && con.glUserRol.isEmpty())
        throw Error(QStringLiteral("Operatorul %1 nu are niciun rol in aplicatia %2.").arg(credentials.operatorCode, title));

    con.glRetel_company = directory.asString(QStringLiteral("nume_firma"));
    con.glRetel_userName = credentials.operatorCode;
    con.glUser = credentials.operatorCode;
    con.glUserPass = credentials.password;

    DbQuery& eu = con.dsEu;
    eu.close();
    eu.open();
    con.glJasIP = eu.asString(QStringLiteral("jas_ip"));
    // A jas_ip containing 8080 anywhere, such as host:8080, selects http; any other value, an
    // empty one included, selects https.
    con.glJasProtocol = con.glJasIP.contains(QStringLiteral("8080")) ? QStringLiteral("http") : QStringLiteral("https");

    // This log query is not one the closer handles, so it is closed here after the row is posted.
    DbQuery& log = con.dsSuperLoginLogApl;
    log.close();
    log.open();
    log.append();
    log.setValue(QStringLiteral("utiliz"), con.glUser);
    log.setValue(QStringLiteral("aplic"), title);
    log.setValue(QStringLiteral("actiune"), QStringLiteral("in"));
    log.post();
    log.close();
}

} // namespace zorel
