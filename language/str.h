// language/str.h: Str, the string value type C++ code (the game, the
// runtime's own commands) uses to call commands under the string ownership
// rules at no cost. A Str owns one record. Passing an rvalue Str to a command
// hands its record over (the command consumes it); a command's result is
// adopted by the Str it initialises:
//
//     Str name = Upper(Str("quillo"));        // temporary handed over
//     Str left = Left(name.copy(), 3);         // keep name, pass a copy
//     Str right = Right(std::move(name), 2);   // give name away
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "language/strings.h"

class Str {
public:
    Str() noexcept = default;
    // Adopts a record (a command's result); the Str releases it.
    Str(StringRecord* adopt) noexcept : record_(adopt) {}
    Str(const char* text) : record_(kvNewString(text ? std::string_view(text) : std::string_view())) {}
    Str(std::string_view text) : record_(kvNewString(text)) {}
    Str(const std::string& text) : record_(kvNewString(text)) {}

    Str(Str&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
    Str& operator=(Str&& other) noexcept {
        if (this != &other) {
            _kvStrRelease(record_);
            record_ = std::exchange(other.record_, nullptr);
        }
        return *this;
    }
    Str(const Str& other) : record_(other.copy().release()) {}
    Str& operator=(const Str& other) {
        if (this != &other) *this = other.copy();
        return *this;
    }
    ~Str() { _kvStrRelease(record_); }

    // Hands the record to a callee; the Str is empty afterwards.
    operator StringRecord*() && noexcept { return release(); }
    StringRecord* release() noexcept {
        StringRecord* r = record_ ? record_ : kvNewString({});
        record_ = nullptr;
        return r;
    }
    // The record itself, still owned by the Str (null when empty).
    StringRecord* record() noexcept { return record_; }
    // A new, independent value (sharing the text until either changes).
    Str copy() const { return record_ ? Str(_kvStrLoad(&record_)) : Str(""); }

    std::string_view view() const noexcept { return record_ ? record_->view() : std::string_view(); }
    std::string str() const { return std::string(view()); }
    size_t size() const noexcept { return record_ ? record_->size : 0; }
    bool empty() const noexcept { return size() == 0; }

    Str& operator+=(std::string_view text) {
        if (!record_) record_ = kvNewString({});
        kvAppend(record_, text);
        return *this;
    }
    friend Str operator+(Str a, std::string_view b) { return std::move(a += b); }
    friend bool operator==(const Str& a, std::string_view b) noexcept { return a.view() == b; }

private:
    StringRecord* record_ = nullptr;
};
