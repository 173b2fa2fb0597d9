#pragma once

#include <QString>
#include <functional>

namespace zorel {

// A modal question with Yes and No buttons, No being the default.
class QuestionBox {
public:
    static bool ask(const QString& text);

    // Test hook: when set, answers every question instead of the operator.
    static void setResponder(std::function<bool(const QString&)> responder);
};

} // namespace zorel
