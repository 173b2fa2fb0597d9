/*
 * Builds the TecNet configuration query and turns its single row's protocol, address and
 * credentials into the download and upload endpoints.
 */
#include "TecNetConfig.h"
#include "DbQuery.h"
#include "Error.h"

namespace zorel::tecnet {

TecNetConfig TecNetConfig::derive(const QString& protocol, const QString& address, const QString& user,
                                  const QString& password)
{
    const QString base = protocol + QStringLiteral("://") + address;
    return {base + QStringLiteral("/xml_servlet_download/data"), base + QStringLiteral("/xml_servlet_upload/data"), user,
            password};
}

DbQuery makeConfigQuery(DbConnection* connection)
{
    // Only rows whose firma is exactly TECNET match.
    DbQuery query(QStringLiteral("dsFirmaServiciiWeb"), connection,
                  {"select *", "from firma_servicii_web", "where firma = 'TECNET'", ";"});
    std::vector<FieldDef> fields = parseFieldList(QStringLiteral(
        "firma:t client_id:t client_den:t user_name:t user_pass:t adresa_ip:t protocol_transmisie:t id_eu:t "
        "nume_eu:t magazie:t"));
    // Only firma, client_id and user_name are marked required; the other declared columns are not.
    for (FieldDef& f : fields)
        f.required = f.name == u"firma" || f.name == u"client_id" || f.name == u"user_name";
    query.declareFields(std::move(fields));
    return query;
}

TecNetConfig loadConfig(DbQuery& query)
{
    // The closer closes the query on every exit, including the not-configured throw and any error
    // from reading the values.
    struct Closer {
        DbQuery& q;
        ~Closer() { q.close(); }
    } closer{query};
    query.open();
    // No row and several rows both count as not configured.
    if (query.recordCount() != 1)
        throw Error(kNotConfiguredMessage);
    query.first();
    return TecNetConfig::derive(query.asString(QStringLiteral("protocol_transmisie")),
                                query.asString(QStringLiteral("adresa_ip")), query.asString(QStringLiteral("user_name")),
                                query.asString(QStringLiteral("user_pass")));
}

} // namespace zorel::tecnet
