#pragma once

#include <QWidget>

class QPushButton;

namespace zorel {

// A top-level work window that lives for the whole run: closing it only hides it, and
// each change from hidden to shown runs its FormShow through the handler guard (the window
// is already visible when FormShow runs, and stays so when FormShow fails).
class FormWindow : public QWidget {
    Q_OBJECT
public:
    explicit FormWindow(QWidget* parent = nullptr);

    // Shows the window modelessly; one already visible is only raised and activated.
    void showWindow();
    int formShowCount() const { return formShowCount_; }

protected:
    virtual void FormShow() {}
    // Asked when the operator closes the window; false keeps it on screen.
    virtual bool canClose() { return true; }
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int formShowCount_ = 0;
};

// The program's accent colour, for titles and pressed buttons.
inline constexpr const char* kTomato = "#ff6347";
// Style of a button whose text turns tomato while pressed.
inline constexpr const char* kPressedTomatoStyle = "QPushButton:pressed { color: #ff6347; }";

// A named button at a fixed place, its text turning tomato while pressed.
QPushButton* makeTomatoButton(const QString& name, const QString& text, QWidget* parent, QRect geometry);

} // namespace zorel
