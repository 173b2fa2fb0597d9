/*
 * Turns the JSON content of a RestResponse into rows of a MemTable. refill parses the content with
 * a nesting limit, then resolve follows the root element path to the node to load. The first
 * object found there defines the text columns, and storeValue writes each member into its column.
 * Each response gets a single execution listener, which holds only a weak reference to the adapter
 * through self_. That listener refills the table only while its response is still the bound one.
 */
#include "JsonTableAdapter.h"
#include "Error.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zorel {
namespace {

using Json = nlohmann::ordered_json;

// Nested values are stored as their JSON text, which is written recursively: deeper
// nesting than any real reply holds would exhaust the stack.
constexpr int kMaxDepth = 512;

QString fromStd(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

Error pathError(const QString& path)
{
    return Error(QStringLiteral("Adapter RootElement, \"%1\", is not a valid path for the response JSON").arg(path));
}

// Follows "a.b[2].c" from the top of the reply; nullptr when a step does not resolve.
const Json* resolve(const Json& root, const QString& path)
{
    const Json* node = &root;
    qsizetype i = 0;
    const qsizetype n = path.size();
    bool expectName = true; // a name may follow the start or a "."
    // Trace of "data.items[1].id": the member "data" is looked up, "." makes a name expected, then
    // "items" is looked up, "[1]" takes the second element, and ".id" is looked up. "a..b" fails
    // on the empty name, "a[0]b" fails because a name may follow only the start or a ".", and "a."
    // fails because the path ends after the ".".
    while (i < n) {
        if (path.at(i) == u'[') {
            const qsizetype close = path.indexOf(u']', i + 1);
            if (close < 0)
                return nullptr;
            bool ok = false;
            const qsizetype index = path.mid(i + 1, close - i - 1).toLongLong(&ok);
            // The index must parse as a number, be zero or more, and fall within an array. "[-1]",
            // "[x]" and an index applied to an object all give nullptr.
            if (!ok || index < 0 || !node->is_array() || size_t(index) >= node->size())
                return nullptr;
            node = &(*node)[size_t(index)];
            i = close + 1;
            expectName = false;
        } else if (path.at(i) == u'.' && !expectName) {
            ++i;
            expectName = true;
            if (i == n)
                return nullptr;
        } else {
            if (!expectName)
                return nullptr;
            qsizetype end = i;
            while (end < n && path.at(end) != u'.' && path.at(end) != u'[')
                ++end;
            const std::string name = path.mid(i, end - i).toStdString();
            if (name.empty() || !node->is_object())
                return nullptr;
            const auto it = node->find(name);
            if (it == node->end())
                return nullptr;
            node = &*it;
            i = end;
            expectName = false;
        }
    }
    return node;
}

void storeValue(MemTable& table, const QString& field, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        table.setNull(field);
        break;
    case Json::value_t::string:
        table.setValue(field, fromStd(value.get_ref<const std::string&>()));
        break;
    case Json::value_t::boolean:
        // Booleans become the one-letter text "T" or "F", not "true" or "false".
        table.setValue(field, value.get<bool>() ? QStringLiteral("T") : QStringLiteral("F"));
        break;
    default:
        // numbers as their JSON digits, nested objects and arrays as their JSON text
        table.setValue(field, fromStd(value.dump()));
        break;
    }
}

} // namespace

// self_ points back at this adapter, and listeners keep only weak copies of it. When the adapter
// is destroyed self_ goes with it, so a later execution finds nothing to lock and does nothing.
JsonTableAdapter::JsonTableAdapter() : self_(std::make_shared<JsonTableAdapter*>(this)) {}

JsonTableAdapter::~JsonTableAdapter() = default;

void JsonTableAdapter::setResponse(RestResponse* response)
{
    if (response == response_)
        return;
    response_ = response;
    if (!response)
        return;
    // listenedTo_ prevents a second listener when a response is bound again. Listeners of
    // responses bound earlier stay registered but do nothing while another response is bound.
    if (std::find(listenedTo_.begin(), listenedTo_.end(), response) == listenedTo_.end()) {
        listenedTo_.push_back(response);
        std::weak_ptr<JsonTableAdapter*> weak = self_;
        response->addExecuteListener([weak, response] {
            const auto self = weak.lock();
            if (self && (*self)->response_ == response)
                (*self)->refill();
        });
    }
    refill();
}

void JsonTableAdapter::setDataSet(MemTable* table)
{
    table_ = table;
}

void JsonTableAdapter::setRootElement(const QString& path)
{
    if (path == rootElement_)
        return;
    rootElement_ = path;
    refill();
}

void JsonTableAdapter::refill()
{
    if (!response_ || !table_)
        return;
    MemTable& table = *table_;
    MemTable::UpdateBatch batch(table);
    // The table is closed and its columns cleared before anything can fail. A parse error or a bad
    // path therefore leaves the table closed with no fields, not showing the previous rows.
    table.close();
    table.clearColumns();
    const QByteArray text = response_->ContentUtf8();
    // Empty content leaves the table closed and without columns.
    if (response_->RawBytes.isEmpty() && text.isEmpty())
        return;

    Json root;
    try {
        // The depth Error is thrown from inside the callback and is not a Json::exception, so it
        // passes the catch below with its own message.
        root = Json::parse(text.cbegin(), text.cend(), [](int depth, Json::parse_event_t event, Json&) {
            if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
                depth >= kMaxDepth)
                throw Error(QStringLiteral("Response content is nested deeper than %1 levels").arg(kMaxDepth));
            return true;
        });
    } catch (const Json::exception&) {
        throw Error(QStringLiteral("Response content is not valid JSON"));
    }
    const Json* node = rootElement_.isEmpty() ? &root : resolve(root, rootElement_);
    if (!node)
        throw pathError(rootElement_);

    // An array of plain values or a lone plain value never comes from the services: like
    // an empty array it defines no field and leaves the table closed.
    const Json* sample = nullptr;
    if (node->is_object())
        sample = node;
    else if (node->is_array() && !node->empty() && node->front().is_object())
        sample = &node->front();
    if (!sample || sample->empty())
        return;

    QStringList fields;
    // Columns follow the first object's member order, which ordered_json keeps as written. Members
    // that appear only in later elements get no column.
    for (auto it = sample->begin(); it != sample->end(); ++it) {
        fields << fromStd(it.key());
        table.addColumn(fields.back(), kFieldWidth);
    }
    table.open();

    auto addRow = [&](const Json& object) {
        table.append();
        // A non-object element still appends a row, with every field left unset. A member missing
        // from an object leaves its field unset as well.
        if (object.is_object()) {
            for (const QString& field : fields) {
                const auto it = object.find(field.toStdString());
                if (it != object.end())
                    storeValue(table, field, *it);
            }
        }
        table.post();
    };
    if (node->is_object()) {
        addRow(*node);
    } else {
        for (const Json& element : *node)
            addRow(element);
    }
    // Leaves the cursor on the first row for whoever reads the table next.
    table.first();
}

} // namespace zorel
