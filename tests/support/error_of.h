// tests/support/error_of.h: what a call raised, for tests at any layer (the
// core's tests link nothing else).
#pragma once

#include <string>

#include "core/runtime.h"

// The text of the runtime error f raises, "" for a quiet end, or "no error".
template <class F>
std::string errorOf(F f) {
    try {
        f();
    } catch (const kvEx& e) {
        return e.message ? e.message : "";
    }
    return "no error";
}
