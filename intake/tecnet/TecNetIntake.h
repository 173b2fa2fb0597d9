#pragma once

#include "IntakeProvider.h"
#include "TecNetConfig.h"
#include "TecNetOrderProcedure.h"

namespace zorel::tecnet {

// What both TecNet windows' runs share: the order procedure and the row texts of an order
// taken now or taken by an earlier run. The transport is the subclass's.
class TecNetIntake : public intake::IntakeProvider {
public:
    void setConfig(const TecNetConfig& config) { config_ = config; }
    const TecNetConfig& config() const { return config_; }

    intake::Provider provider() const override { return intake::Provider::TecNet; }
    intake::ProcedureCall procedure() const override;
    intake::ProcedureResult readProcedure(const DbQuery& query) const override;
    QString acceptedText(const intake::ProcedureResult& result) const override;
    QString alreadyAcceptedText(const intake::ProcedureResult& result) const override;

protected:
    TecNetConfig config_;
};

// The document as the journal keeps it: the order text's UTF-8 bytes, which are the bytes
// the payload decoded to (strict UTF-8 decoding loses nothing, a byte order mark included).
intake::FetchedDocument fetchedOrder(QString orderText);

} // namespace zorel::tecnet
