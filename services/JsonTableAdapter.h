#pragma once

#include "MemTable.h"
#include "RestResponse.h"

#include <QString>
#include <memory>
#include <vector>

namespace zorel {

// Fills a MemTable that has no fields of its own from the JSON content of a RestResponse:
// text fields of 255 units defined from the first object, one row per element of the
// array (or one row for an object) found at the root element path.
//
// It refills at the end of every execution on the bound response (errors come out of
// Execute), when the root element changes, and when a response is bound.
class JsonTableAdapter {
public:
    static constexpr int kFieldWidth = 255;

    JsonTableAdapter();
    ~JsonTableAdapter();
    JsonTableAdapter(const JsonTableAdapter&) = delete;
    JsonTableAdapter& operator=(const JsonTableAdapter&) = delete;

    void setResponse(RestResponse* response);
    RestResponse* response() const { return response_; }
    void setDataSet(MemTable* table);
    MemTable* dataSet() const { return table_; }

    // Members joined by ".", array elements as "[i]"; empty for the whole reply. Setting
    // the value it already has does nothing.
    void setRootElement(const QString& path);
    const QString& rootElement() const { return rootElement_; }

    // Fills the table from the bound response now (nothing without both a response and a table).
    void refill();

private:
    RestResponse* response_ = nullptr;
    MemTable* table_ = nullptr;
    QString rootElement_;
    std::shared_ptr<JsonTableAdapter*> self_; // listeners of a response hold it weakly
    std::vector<RestResponse*> listenedTo_;
};

} // namespace zorel
