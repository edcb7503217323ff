// Entry points of the two input-injection libraries, in binding order. Both libraries export them
// with C linkage; the program binds them by name at run time. Results above 0 mean success.
#pragma once

// X(name, parameter list, argument list)
#define PYR_INPULSAR_ENTRY_POINTS(X)                                          \
    X(Init, (void), ())                                                       \
    X(End, (void), ())                                                        \
    X(KeyPress, (int vk, int count), (vk, count))                             \
    X(KeyDown, (int vk, int count), (vk, count))                              \
    X(KeyUp, (int vk, int count), (vk, count))                                \
    X(LeftClick, (int count), (count))                                        \
    X(RightClick, (int count), (count))                                       \
    X(MiddleClick, (int count), (count))                                      \
    X(LeftDoubleClick, (int count), (count))                                  \
    X(LeftDown, (int count), (count))                                         \
    X(LeftUp, (int count), (count))                                           \
    X(RightDown, (int count), (count))                                        \
    X(RightUp, (int count), (count))                                          \
    X(MiddleDown, (int count), (count))                                       \
    X(MiddleUp, (int count), (count))                                         \
    X(Button4Down, (int count), (count))                                      \
    X(Button4Up, (int count), (count))                                        \
    X(Button5Down, (int count), (count))                                      \
    X(Button5Up, (int count), (count))                                        \
    X(MoveTo, (int x, int y), (x, y))                                         \
    X(MoveR, (int dx, int dy), (dx, dy))                                      \
    X(MouseWheel, (int notches), (notches))                                   \
    X(RMoveR, (int dx, int dy), (dx, dy))                                     \
    X(KbdVirtualKeySingle, (int vk, int up), (vk, up))                        \
    X(KbdVirtualKeyAsync, (int vk, int up), (vk, up))                         \
    X(KbdVirtualKeySync, (int vk, int up), (vk, up))                          \
    X(KbdAkeysSingle, (int ch, int up), (ch, up))                             \
    X(KbdAkeysAsync, (const char* text), (text))                              \
    X(KbdAkeysSync, (const char* text), (text))                               \
    X(KbdAkeysSeq, (const char* text), (text))                                \
    X(KbdWinMakeCodeSingle, (int makeCode, int keyFlags), (makeCode, keyFlags)) \
    X(KbdWinMakeCodeAsync, (int makeCode, int keyFlags), (makeCode, keyFlags))  \
    X(KbdWinMakeCodeSync, (int makeCode, int keyFlags), (makeCode, keyFlags))   \
    X(KbdSetDelayTime, (int ms), (ms))                                        \
    X(MouAction, (int action, int x, int y), (action, x, y))                  \
    X(MouSetDelayTime, (int ms), (ms))                                        \
    X(BackInKbClearStatus, (void), ())

#define PYR_WEXORBIT_ENTRY_POINTS(X)                                          \
    X(UniFunc, (int code), (code))                                            \
    X(UniFunc2, (int code, int value, int reserved), (code, value, reserved))

// The libraries' file names in the program folder.
#define PYR_INPULSAR_LIBRARY "libInpulsar.so"
#define PYR_WEXORBIT_LIBRARY "libWexorbit.so"
