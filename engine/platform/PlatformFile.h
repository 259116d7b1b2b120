#pragma once
// Opening files by UTF-8 path, 64-bit file positions, and the process's open-file limit.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The longest path openFileUtf8 and findFileUtf8 accept, in bytes: the system's
// own limit without the terminating NUL. Longer paths are refused.
constexpr std::size_t maxFileUtf8PathBytes = 4095;

// Opens a UTF-8 path read-only ("rb"). "\" and "/" both separate components.
// When the exact path does not exist, each component is matched without regard
// to ASCII case (a file stored as "C4.WAV" on Windows may be "c4.wav" on disk);
// of several matches the exact name wins, then the byte-wise smallest. Only
// regular files are opened. Relative paths start at the current directory.
// Returns nullptr when no such file can be opened.
FILE* openFileUtf8(const std::string& utf8Path);

// The native path openFileUtf8 would open, or an empty string when none exists.
std::string findFileUtf8(const std::string& utf8Path);

int64_t fileTell64(FILE* file);
bool fileSeek64(FILE* file, int64_t position);          // from the start of the file
bool fileSeekRelative64(FILE* file, int64_t offset);    // from the current position
int64_t fileSize64(FILE* file);                         // -1 when unknown; the position is kept

// Raises the limit of simultaneously open files towards `wanted` (never above
// the hard limit); failures are ignored.
void raiseOpenFileLimit(int wanted);

// The real path of the loaded module (shared library or executable) that holds
// `address`, or an empty string when it cannot be found.
std::string getModulePathOf(const void* address);
