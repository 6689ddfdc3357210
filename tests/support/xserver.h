#pragma once
// A private X server for one test process, so that keyboard focus and faked
// keys never reach another test's windows. Keys are X key codes (Linux input code + 8).
struct SDL_Window;

class PrivateX {
public:
    PrivateX();   // starts Xvfb and points DISPLAY and SDL's video driver at it
    ~PrivateX();  // SDL's video must be shut down first
    bool ok() const { return display_ != nullptr; }

    void press(int keycode);
    void release(int keycode);
    void focus(SDL_Window* window);  // gives the window the keyboard focus
    void unfocus();                  // no window has the keyboard focus
    // Lets SDL read what the server did.
    static void pump();

private:
    void sync();
    int   pid_     = -1;
    void* display_ = nullptr;
};
