// The wait cursor over the whole program while work the user started runs
// on the one thread and the window cannot answer.
#pragma once

namespace dorvak {

// Shows the wait cursor from construction to destruction, over every window
// of the program. Meant to live on the stack around the work itself, so that
// every way out of it, a failure too, puts the previous cursor back before
// anything else reaches the user (the error box shows the usual pointer).
// Nests: an inner one restores the outer one's wait cursor. Does nothing in
// a process without a QGuiApplication, which has no cursor to show.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();

    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool shown_ = false;
};

}  // namespace dorvak
