#include "Guard.h"
#include "Error.h"
#include "ErrorBox.h"
#include "UserAction.h"

namespace zorel {

void runHandler(const std::function<void()>& handler)
{
    QString message;
    {
        UserAction action;
        try {
            handler();
            return;
        } catch (const Error& e) {
            message = e.innermostMessage();
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
            message = QStringLiteral("Unknown error");
        }
    }
    // Shown after the action ended, so no connection stays open while the box waits.
    ErrorBox::show(message);
}

} // namespace zorel
