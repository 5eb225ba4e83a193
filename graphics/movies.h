// graphics/movies.h: movies played into any buffer. A movie decodes its
// frames into a frame canvas of its own size and draws the frame that is due
// stretched into a rectangle of the current buffer; its sound track plays in
// step. Movies belong to the open display and go with it.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"
#include "language/strings.h"

// The movie commands, registered at the end of the graphics group.
std::span<const kvCommand> movieCommands();
// Closes every movie (before the display closes).
void freeAllMovies();

// Handles that name no movie read as a movie that is not playing: 0 from
// every query, nothing drawn, CloseMovie does nothing.
int32_t OpenMovie(StringRecord* file);
int32_t DrawMovie(int32_t movie, int32_t x = 0, int32_t y = 0, int32_t w = -1, int32_t h = -1);
int32_t MovieWidth(int32_t movie);
int32_t MovieHeight(int32_t movie);
int32_t MoviePlaying(int32_t movie);
void CloseMovie(int32_t movie);
