// host/input_platform.h: what the input system asks of the platform layer
// (host/sdl/): the key numbering and the joystick subsystem. Names no
// platform type; platform scan codes travel as plain ints.
#pragma once

// Key code (1..255, extended keys + 128) of a platform scan code, 0 when the
// key has none.
int gxKeyFromScancode(int scancode);
// The platform scan code of a key code, 0 when no key gives it.
int gxScancodeFromKey(int key);

// Opens the joystick and game-pad subsystem; the attached devices then
// arrive through the event pump as JoyAdded events. False when there is none.
bool gxJoysticksStart();
// Closes every opened joystick and the subsystem.
void gxJoysticksStop();
