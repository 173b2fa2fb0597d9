#include "ExpertSuppFloor.h"
#include "FloorDb.h"
#include "FloorHttp.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <stdexcept>

namespace zorel::bench {
namespace {

std::string md5Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("floor: MD5 failed");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

} // namespace

FloorOutcome runExpertSuppFloor(const ExpertSuppFloorSetup& setup)
{
    FloorHttp http;
    FloorDb db(setup.database);
    FloorOutcome outcome;

    std::string form;
    addFormField(form, "key", setup.key);
    addFormField(form, "documentType", "ORDERS");
    if (http.post(setup.baseUrl + "/ListDocuments", form) != 200)
        throw std::runtime_error("floor: the list call failed");
    const nlohmann::json list = nlohmann::json::parse(http.body());
    if (list.at("error").get<bool>())
        throw std::runtime_error("floor: the service refused the list call");
    std::vector<std::string> ids;
    for (const auto& d : list.at("documents"))
        ids.push_back(d.at("documentId").get<std::string>());

    const std::string downloadUrl = setup.baseUrl + "/DownloadDocument";
    const std::string confirmUrl = setup.baseUrl + "/ConfirmDocument";
    std::string number, error;
    for (const std::string& id : ids) {
        form.clear();
        addFormField(form, "key", setup.key);
        addFormField(form, "documentId", id);
        if (http.post(downloadUrl, form) != 200)
            throw std::runtime_error("floor: a download failed");
        const std::string document = std::move(http.body());
        if (!db.callOrderProcedure("SELECT * FROM o_exp_sup_preluare_cmd_c($1, $2)", setup.emitent, document, number,
                                   error)) {
            ++outcome.refused;
            continue;
        }
        addFormField(form, "md5", md5Hex(document));
        if (http.post(confirmUrl, form) != 200)
            throw std::runtime_error("floor: a confirmation failed");
        ++outcome.taken;
    }
    return outcome;
}

} // namespace zorel::bench
