// startup/replay/input_script.h: scripted input for deterministic runs (the
// --kv-input option): a small text file of pointer moves, clicks, keys and
// typing at given frames, delivered as if the devices had produced them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/input_event.h"

struct kvScriptedInput {
    uint32_t frame = 0;
    bool end = false;  // ask the run to end instead of delivering an event
    gxInputEvent event;
};

// Parses the script text (syntax in startup/replay/replay.h) into actions sorted by
// frame, keeping the file order within a frame. Returns the error, naming
// the line, for a malformed script.
std::optional<std::string> kvParseInputScript(const std::string& text, std::vector<kvScriptedInput>& out);
