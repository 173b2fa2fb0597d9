#pragma once

class QWidget;

namespace zorel {

class FormWindow;

// Puts off the building of work windows' controls so that the main window is painted first.
// While an instance lives, every FormWindow created keeps its building for later. Once the
// main window given to buildAfterFirstPaintOf has been painted, the kept buildings run one per
// turn of the event loop, in the order the windows were created; a window shown before its
// turn is built at its show.
class DeferredFormBuilds {
public:
    DeferredFormBuilds();
    ~DeferredFormBuilds();
    DeferredFormBuilds(const DeferredFormBuilds&) = delete;
    DeferredFormBuilds& operator=(const DeferredFormBuilds&) = delete;

    void buildAfterFirstPaintOf(QWidget* mainWindow);

    // Whether a window created now keeps its building for later.
    static bool collecting();
    // Queues a window whose building was kept.
    static void add(FormWindow* window);
};

} // namespace zorel
