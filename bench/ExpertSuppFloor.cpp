/*
 * Runs the ExpertSupplier intake without the window: one list call gives the document ids, then
 * each document is downloaded, handed to the order procedure (directly, or through FloorJournal
 * when the setup turns the journal on) and, once taken, confirmed. HTTP goes through one FloorHttp
 * and the database through one FloorDb for the whole run. Transport or status failures throw; a
 * refused document is only counted.
 */
#include "ExpertSuppFloor.h"
#include "FloorDb.h"
#include "FloorHttp.h"
#include "FloorMd5.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace zorel::bench {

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
    // The journal needs the run's lease and the full id list before any document, hence beginRun
    // ahead of the loop.
    std::optional<FloorJournal> journal;
    if (setup.journal.on) {
        journal.emplace(db, setup.journal, setup.emitent);
        journal->beginRun(ids);
    }

    std::string number, error, entryId;
    for (const std::string& id : ids) {
        form.clear();
        addFormField(form, "key", setup.key);
        addFormField(form, "documentId", id);
        if (http.post(downloadUrl, form) != 200)
            throw std::runtime_error("floor: a download failed");
        // The next post clears body_ before writing into it, so moving it out here is harmless.
        const std::string document = std::move(http.body());
        // Journaled, the same text goes both to the procedure and to the journal as the raw bytes
        // it hashes and stores.
        const bool taken = journal ? journal->accept(id, document, document, number, error, entryId)
                                   : db.callOrderProcedure("SELECT * FROM o_exp_sup_preluare_cmd_c($1, $2)",
                                                           setup.emitent, document, number, error);
        if (!taken) {
            ++outcome.refused;
            // A refused document gets no confirmation.
            continue;
        }
        // The form still holds key and documentId from the download, so the confirmation sends
        // key, documentId and md5.
        addFormField(form, "md5", md5Hex(document));
        if (http.post(confirmUrl, form) != 200)
            throw std::runtime_error("floor: a confirmation failed");
        if (journal)
            journal->acknowledged(entryId);
        ++outcome.taken;
    }
    // Counts every listed document, refused ones included.
    if (journal)
        journal->endRun(int(ids.size()));
    return outcome;
}

} // namespace zorel::bench
