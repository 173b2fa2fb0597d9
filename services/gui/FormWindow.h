#pragma once

#include <QWidget>
#include <functional>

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

    // Whether the window's controls exist. They always do, except in a window created during
    // the program's start-up whose building still waits (DeferredFormBuilds).
    bool formBuilt() const { return !pendingBuild_; }
    // Builds the controls now, if their building was kept for later.
    void buildFormNow();
    // A window is built before it first shows.
    void setVisible(bool visible) override;

protected:
    // Builds the window's controls with build: at once, or later if the window is created
    // while DeferredFormBuilds collects. Called at the end of the derived constructor.
    void buildForm(std::function<void()> build);
    virtual void FormShow() {}
    // Asked when the operator closes the window; false keeps it on screen.
    virtual bool canClose() { return true; }
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int formShowCount_ = 0;
    std::function<void()> pendingBuild_;
};

// The program's accent colour, for titles and pressed buttons.
inline constexpr const char* kTomato = "#ff6347";
// Style of a button whose text turns tomato while pressed.
inline constexpr const char* kPressedTomatoStyle = "QPushButton:pressed { color: #ff6347; }";

// A named button at a fixed place, its text turning tomato while pressed.
QPushButton* makeTomatoButton(const QString& name, const QString& text, QWidget* parent, QRect geometry);

} // namespace zorel
