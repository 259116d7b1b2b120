#pragma once
// velloran-render from parsed options to exit status: reads the song, opens
// the output, loads the instrument (into the engine, or into the plug-in given
// with --plugin), renders and stores the wave file. Every
// failure is one line on stderr ("velloran-render: ...").

#include "RenderOptions.h"

#include <string>

// 0 on success, 1 on failure.
int runRenderCommand(const RenderOptions& options);

// Prints "velloran-render: " and the message, on one line.
void printRenderError(const std::string& message);
