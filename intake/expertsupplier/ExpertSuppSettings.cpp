/*
 * Supplies the configuration query's text and columns, and reads the service's base address and
 * key from its single matching row.
 */
#include "ExpertSuppSettings.h"
#include "Error.h"

namespace zorel {

QStringList expertSuppConfigSql()
{
    return {
        QStringLiteral("select *"),
        QStringLiteral("from firma_servicii_web"),
        QStringLiteral("--where firma = 'ExpertSupp' -- 12.06.2024"),
        QStringLiteral("where firma = 'ExpertSupp_standard'"),
        QStringLiteral(";"),
    };
}

std::vector<FieldDef> expertSuppConfigFields()
{
    std::vector<FieldDef> fields = parseFieldList(QStringLiteral(
        "firma:t client_id:t client_den:t user_name:t user_pass:t adresa_ip:t protocol_transmisie:t id_eu:t "
        "nume_eu:t magazie:t"));
    // Only firma, client_id and user_name are marked required; the other columns are not.
    for (FieldDef& f : fields)
        f.required = f.name == u"firma" || f.name == u"client_id" || f.name == u"user_name";
    return fields;
}

QString expertSuppBaseUrl(const QString& protocol, const QString& address)
{
    return protocol + QStringLiteral("://") + address;
}

ExpertSuppSettings loadExpertSuppSettings(DbQuery& query)
{
    // The guard closes the query on every exit, the throw below included.
    struct CloseOnExit {
        DbQuery& q;
        ~CloseOnExit() { q.close(); }
    } closer{query};

    query.open();
    // Zero rows and more than one row are both reported as not configured.
    if (query.recordCount() != 1)
        throw Error(kExpertSuppNotConfigured);
    query.first();
    return {expertSuppBaseUrl(query.asString(QStringLiteral("protocol_transmisie")),
                              query.asString(QStringLiteral("adresa_ip"))),
            query.asString(QStringLiteral("user_pass"))};
}

} // namespace zorel
