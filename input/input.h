// input/input.h: keyboard, mouse and joystick commands.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

int32_t KeyDown(int32_t key);
int32_t KeyHit(int32_t key);
int32_t GetKey();
int32_t WaitKey();
void FlushKeys();

int32_t MouseDown(int32_t button);
int32_t MouseHit(int32_t button);
int32_t GetMouse();
int32_t WaitMouse();
int32_t MouseX();
int32_t MouseY();
int32_t MouseZ();
int32_t MouseXSpeed();
int32_t MouseYSpeed();
int32_t MouseZSpeed();
void FlushMouse();
void MoveMouse(int32_t x, int32_t y);

int32_t JoyType(int32_t port = 0);
int32_t JoyDown(int32_t button, int32_t port = 0);
int32_t JoyHit(int32_t button, int32_t port = 0);
int32_t GetJoy(int32_t port = 0);
int32_t WaitJoy(int32_t port = 0);
float JoyX(int32_t port = 0);
float JoyY(int32_t port = 0);
float JoyZ(int32_t port = 0);
float JoyU(int32_t port = 0);
float JoyV(int32_t port = 0);
float JoyPitch(int32_t port = 0);
float JoyYaw(int32_t port = 0);
float JoyRoll(int32_t port = 0);
int32_t JoyHat(int32_t port = 0);
int32_t JoyXDir(int32_t port = 0);
int32_t JoyYDir(int32_t port = 0);
int32_t JoyZDir(int32_t port = 0);
int32_t JoyUDir(int32_t port = 0);
int32_t JoyVDir(int32_t port = 0);
void FlushJoy();
void EnableDirectInput(int32_t enable);
int32_t DirectInputEnabled();

// For the Input line editor: the next queued key press that types a
// character, as its character code (0 when none is queued); `key` gets the
// key code, so that the caller can repeat it while the key stays down.
int32_t nextTypedKey(int32_t& key);

// The module's commands in registration order.
std::span<const kvCommand> inputCommands();
// Module creation and destruction, called by the program runner.
bool inputCreate();
void inputDestroy();
