// A program that shows one X window: prints its id, then waits for its stdin to close.
//   foreground_stub DISPLAY [--map FILE] [--orphan]
// --map keeps FILE mapped (as Wine's loader maps the .exe it runs); --orphan leaves the window to a child
// once the id is printed, so the process the server knows for it is gone.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    bool orphan = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--orphan")) orphan = true;
        if (!std::strcmp(argv[i], "--map") && i + 1 < argc) {
            const int fd = open(argv[++i], O_RDONLY);
            if (fd < 0 || mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) return 3;
        }
    }
    xcb_connection_t* c = xcb_connect(argv[1], nullptr);
    if (xcb_connection_has_error(c)) return 4;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(c, w);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the window exists before its id is told
    std::printf("%u\n", w);
    std::fflush(stdout);
    if (orphan && fork() != 0) _exit(0);
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
    xcb_disconnect(c);
    return 0;
}
